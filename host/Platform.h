// The platform shim: the few operating-system calls the module makes at
// attach. The POSIX build maps them onto dlopen/dlsym and a message sink on
// standard error; a Windows build maps them onto GetModuleHandleA,
// GetProcAddress and MessageBoxA. Nothing else in the module touches the
// platform.
#pragma once

namespace platform {

// The already-loaded host engine library, or null (GetModuleHandleA).
void* engineModule();

// A symbol of a loaded library, or null (GetProcAddress).
void* findSymbol(void* module, const char* name);

enum BoxStyle : unsigned { boxPlain = 0, boxTopmost = 0x40000 };

// A modal message box (MessageBoxA). Here it writes
//   [message box] <caption>\n<text>\n
// to standard error, which tests capture.
void messageBox(const char* text, const char* caption, unsigned style);

}  // namespace platform
