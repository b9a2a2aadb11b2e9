// Attach: binding the host functions by name, through the host's lookup or
// else directly in the engine library, the reports of names the host does
// not give, the kit size check, and the notifications that must not touch
// the host.
#include <dlfcn.h>

#include <set>
#include <string>

#include "host/Export.h"
#include "kavrin/engine/TestHooks.h"
#include "tests/module/ModuleTestSupport.h"

// What this program's host lacks altogether. getexportedfunction leaves a
// name out when hidden (kavrin::hideExport). A direct look-up in the engine
// library still finds it, but the module takes what it finds only from the
// engine library itself, as dladdr names the library; this program stands
// in front of dladdr and names none for a lacked function. (Standing in
// front of dlsym would not do: a RTLD_NEXT look-up depends on its caller.)
std::set<const void*>* lackedAddresses = nullptr;

extern "C" KAVRIN_VISIBLE int dladdr(const void* address, Dl_info* info) noexcept {
    using Dladdr = int (*)(const void*, Dl_info*);
    static const Dladdr next = reinterpret_cast<Dladdr>(dlsym(RTLD_NEXT, "dladdr"));
    if (lackedAddresses && lackedAddresses->count(address)) return 0;
    return next(address, info);
}

namespace {

using namespace ostrelle_test;

// The host lacks the name: neither its lookup nor the engine library gives it.
void hostLacks(const std::string& name) {
    kavrin::hideExport(name);
    void* engine = dlopen("libkavrin.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(engine, nullptr);
    if (!lackedAddresses) lackedAddresses = new std::set<const void*>;
    lackedAddresses->insert(dlsym(engine, name.c_str()));
    dlclose(engine);
}

void clearLacked() {
    if (lackedAddresses) lackedAddresses->clear();
}
using kavrin::loader::LoadError;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kReportHeader =
    "Kavrin could not load a dll module correctly \n"
    "because some kavrin functions could not be bound\n\n"
    "Unsuccessful Bindings:\n";

const std::string kVersionBox =
    "[message box] Versioning Error\n"
    "A module dll was built against the wrong version of the Kavrin content.\r\n"
    "The dll was loaded unsuccessfully.\n";

std::string box(const std::string& caption, const std::string& text) {
    return "[message box] " + caption + "\n" + text + "\n";
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

using Command = double (*)(int, TreeNode*, TreeNode*, void*, void*, TreeNode*, CallPoint*);

// The module opened and attached by hand, as an operating system would
// without refusing it: how a stub of a failed binding can be reached.
class AttachedByHand {
public:
    AttachedByHand() {
        handle_ = dlopen(kModuleLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~AttachedByHand() {
        if (handle_) dlclose(handle_);
    }
    AttachedByHand(const AttachedByHand&) = delete;
    AttachedByHand& operator=(const AttachedByHand&) = delete;

    int attach() {
        auto entry = reinterpret_cast<kavrin::loader::EntryPoint>(dlsym(handle_, "DllMain"));
        return entry ? entry(handle_, kavrin::loader::processAttach, nullptr) : -1;
    }
    Command command(const char* symbol) { return reinterpret_cast<Command>(dlsym(handle_, symbol)); }

private:
    void* handle_ = nullptr;
};

// An experimenter with one measure, so printOutputs writes one cell.
void oneMeasure() {
    TreeNode* tools = kavrin::api::node("/Tools", kavrin::api::model());
    if (!tools) tools = modelChild("Tools");
    TreeNode* measures = kavrin::createChild(kavrin::createChild(tools, "Experimenter"), "PerformanceMeasures");
    TreeNode* measure = kavrin::createChild(measures, "Output");
    kavrin::createChild(measure, "Results");
    kavrin::setNativeCode(kavrin::createChild(measure, "Value"),
                          [](TreeNode*, const kavrin::CodeArgs&) { return Variant(1.0); });
    kavrin::addglobaltable("Outputs");
}

double printOutputsTo(Command printOutputs, const char* table) {
    CallPoint point{{Variant(table)}};
    return printOutputs(0, nullptr, nullptr, nullptr, nullptr, nullptr, &point);
}

class BindingTest : public HostTest {
protected:
    void TearDown() override {
        clearLacked();
        HostTest::TearDown();
    }
};

TEST_F(BindingTest, AFullHostBindsSilently) {
    CaptureStderr();
    kavrin::loader::load(kModuleLibrary);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Every name the module binds, as the host's lookup and the engine library
// give it: the same function or variable both ways.
TEST_F(BindingTest, TheLookupAndTheEngineLibraryGiveEveryNameAlike) {
    void* engine = dlopen("libkavrin.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> names;
#define NAME_OF(ret, name, params) names.push_back(#name);
    KAVRIN_HOST_FUNCTIONS(NAME_OF)
#undef NAME_OF
#define NAME_OF_VARIABLE(type, name) names.push_back(#name);
    KAVRIN_HOST_VARIABLES(NAME_OF_VARIABLE)
#undef NAME_OF_VARIABLE
    for (const std::string& name : names) {
        void* viaLookup = getexportedfunction(name.c_str());
        EXPECT_NE(viaLookup, nullptr) << name;
        EXPECT_EQ(dlsym(engine, name.c_str()), viaLookup) << name;
    }
    dlclose(engine);
}

// A host whose lookup answers no name at all: the module binds every name
// directly in the engine library, silently, and works.
TEST_F(BindingTest, WithALookupThatGivesNothingTheModuleBindsByPlainNames) {
#define HIDE_NAME(ret, name, params) kavrin::hideExport(#name);
    KAVRIN_HOST_FUNCTIONS(HIDE_NAME)
#undef HIDE_NAME
    kavrin::hideExport("loc_clock");
    ASSERT_EQ(getexportedfunction("content"), nullptr);

    CaptureStderr();
    kavrin::loader::load(kModuleLibrary);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_EQ(kavrin::loader::loaded().size(), 1u);

    TreeNode* n = modelChild("list");
    call("intVectorReset", {Variant(n)});
    call("intVectorPushBack", {Variant(n), Variant(4)});
    EXPECT_EQ(call("intVectorGetSize", {Variant(n)}).toNumber(), 1);
    TreeNode* manager = call("getBreakManager").toNode();
    EXPECT_EQ(kavrin::getname(manager), "BreakManager");
}

TEST_F(BindingTest, AMissingNameIsReportedInOneBoxAndTheLoadIsRefused) {
    hostLacks("settablenum");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "[message box]"), 1u) << err;
    EXPECT_NE(err.find(box("", kReportHeader + "settablenum\n")), std::string::npos) << err;
    EXPECT_TRUE(kavrin::loader::loaded().empty());
}

TEST_F(BindingTest, EveryMissingNameHasItsLineInTableOrder) {
    hostLacks("EX");
    hostLacks("model");
    hostLacks("loc_clock");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "[message box]"), 1u) << err;
    EXPECT_NE(err.find(box("", kReportHeader + "model\nEX\nloc_clock\n")), std::string::npos) << err;
}

TEST_F(BindingTest, ACalledStubReportsThroughTheHostsFailureFunction) {
    oneMeasure();
    hostLacks("settablenum");
    AttachedByHand module;
    CaptureStderr();
    EXPECT_EQ(module.attach(), 0);
    GetCapturedStderr();

    Command printOutputs = module.command("printOutputs_nodefunction");
    ASSERT_NE(printOutputs, nullptr);
    ConsoleCapture console;
    CaptureStderr();
    EXPECT_THROW(printOutputsTo(printOutputs, "Outputs"), int);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "") << "EX is bound, so no box is shown";
    EXPECT_NE(console.text().find("settablenum"), std::string::npos) << console.text();
    EXPECT_NE(console.text().find("Throwing..."), std::string::npos) << console.text();
}

TEST_F(BindingTest, WithoutTheFailureFunctionAStubShowsItsBoxOnceAndThrowsEveryTime) {
    oneMeasure();
    hostLacks("settablenum");
    hostLacks("EX");
    AttachedByHand module;
    CaptureStderr();
    EXPECT_EQ(module.attach(), 0);
    GetCapturedStderr();

    Command printOutputs = module.command("printOutputs_nodefunction");
    ASSERT_NE(printOutputs, nullptr);
    CaptureStderr();
    int thrown = -1;
    try {
        printOutputsTo(printOutputs, "Outputs");
    } catch (int e) {
        thrown = e;
    }
    EXPECT_EQ(thrown, 0);
    EXPECT_THROW(printOutputsTo(printOutputs, "Outputs"), int);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, box("Error Calling Unbound DLL Function", kReportHeader + "settablenum\nEX\n"));
}

TEST_F(BindingTest, WithoutTheHostsClockTheModuleReadsTimeZero) {
    hostLacks("loc_clock");
    AttachedByHand module;
    CaptureStderr();
    EXPECT_EQ(module.attach(), 0);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, box("", kReportHeader + "loc_clock\n"));

    kavrin::resetmodel();
    kavrin::runmodel(50);
    Command getRunTime = module.command("getRunTime_nodefunction");
    ASSERT_NE(getRunTime, nullptr);
    CallPoint none;
    EXPECT_EQ(getRunTime(0, nullptr, nullptr, nullptr, nullptr, nullptr, &none), 0);
}

TEST_F(BindingTest, AttachingAgainStartsWithAFreshReport) {
    hostLacks("settablenum");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    GetCapturedStderr();

    kavrin::clearHiddenExports();
    hostLacks("settablesize");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(box("", kReportHeader + "settablesize\n")), std::string::npos) << err;

    kavrin::clearHiddenExports();
    CaptureStderr();
    kavrin::loader::load(kModuleLibrary);
    EXPECT_EQ(GetCapturedStderr(), "");
}

struct Sizes {
    int list;
    int object;
};

class VersionTest : public HostTest, public ::testing::WithParamInterface<Sizes> {};

TEST_P(VersionTest, WrongKitSizesShowTheVersioningBoxAndTheLoadIsRefused) {
    kavrin::setReportedAllocSizes(GetParam().list, GetParam().object);
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    EXPECT_EQ(GetCapturedStderr(), kVersionBox);
    EXPECT_TRUE(kavrin::loader::loaded().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, VersionTest,
                         ::testing::Values(Sizes{151, 1384}, Sizes{152, 1385}, Sizes{1384, 152}, Sizes{0, 0}));

TEST_F(BindingTest, UnboundSizeFunctionsFailTheVersionCheck) {
    hostLacks("odtgetallocsize");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, box("", kReportHeader + "odtgetallocsize\n") + kVersionBox);
}

class NotificationTest : public LoadedModuleTest {
protected:
    void TearDown() override {
        clearLacked();
        LoadedModuleTest::TearDown();
    }
};

TEST_F(NotificationTest, ThreadNotificationsSucceedWithoutTouchingTheHost) {
    // Were the binding run again, every name would now come back unbound.
#define HIDE_NAME(ret, name, params) hostLacks(#name);
    KAVRIN_HOST_FUNCTIONS(HIDE_NAME)
#undef HIDE_NAME
    hostLacks("loc_clock");

    CaptureStderr();
    EXPECT_EQ(kavrin::loader::callEntry(module(), kavrin::loader::threadAttach), 1);
    EXPECT_EQ(kavrin::loader::callEntry(module(), kavrin::loader::threadDetach), 1);
    EXPECT_EQ(GetCapturedStderr(), "");

    // The functions bound at attach still serve.
    TreeNode* n = modelChild("list");
    call("intVectorReset", {Variant(n)});
    call("intVectorPushBack", {Variant(n), Variant(4)});
    EXPECT_EQ(call("intVectorGetSize", {Variant(n)}).toNumber(), 1);
}

}  // namespace
