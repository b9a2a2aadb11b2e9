// Symbol visibility across the boundary. Everything is built with hidden
// visibility; these mark what one library offers another.
#pragma once

#define KAVRIN_VISIBLE __attribute__((visibility("default")))

// The kit base classes: bodies in libkavrin (SimpleDataType family) and in
// libkavrincontent (KavrinEventHandler); declarations shared with modules.
#define KAVRIN_KIT KAVRIN_VISIBLE
