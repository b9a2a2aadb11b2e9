// Attach: binding the host functions by name, the reports of names the host
// does not give, the kit size check, and the notifications that must not
// touch the host.
#include <dlfcn.h>

#include <string>

#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;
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
    kavrin::setNativeCode(kavrin::createChild(measure, "Value"), [](TreeNode*, const kavrin::CodeArgs&) {
        return Variant(1.0);
    });
    kavrin::addglobaltable("Outputs");
}

double printOutputsTo(Command printOutputs, const char* table) {
    CallPoint point{{Variant(table)}};
    return printOutputs(0, nullptr, nullptr, nullptr, nullptr, nullptr, &point);
}

class BindingTest : public HostTest {};

TEST_F(BindingTest, AFullHostBindsSilently) {
    CaptureStderr();
    kavrin::loader::load(kModuleLibrary);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(BindingTest, AMissingNameIsReportedInOneBoxAndTheLoadIsRefused) {
    kavrin::hideExport("settablenum");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "[message box]"), 1u) << err;
    EXPECT_NE(err.find(box("", kReportHeader + "settablenum\n")), std::string::npos) << err;
    EXPECT_TRUE(kavrin::loader::loaded().empty());
}

TEST_F(BindingTest, EveryMissingNameHasItsLineInTableOrder) {
    kavrin::hideExport("EX");
    kavrin::hideExport("model");
    kavrin::hideExport("loc_clock");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "[message box]"), 1u) << err;
    EXPECT_NE(err.find(box("", kReportHeader + "model\nEX\nloc_clock\n")), std::string::npos) << err;
}

TEST_F(BindingTest, ACalledStubReportsThroughTheHostsFailureFunction) {
    oneMeasure();
    kavrin::hideExport("settablenum");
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
    kavrin::hideExport("settablenum");
    kavrin::hideExport("EX");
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
    kavrin::hideExport("loc_clock");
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
    kavrin::hideExport("settablenum");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    GetCapturedStderr();

    kavrin::clearHiddenExports();
    kavrin::hideExport("settablesize");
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
    kavrin::hideExport("odtgetallocsize");
    CaptureStderr();
    EXPECT_THROW(kavrin::loader::load(kModuleLibrary), LoadError);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err, box("", kReportHeader + "odtgetallocsize\n") + kVersionBox);
}

class NotificationTest : public LoadedModuleTest {};

TEST_F(NotificationTest, ThreadNotificationsSucceedWithoutTouchingTheHost) {
    // Were the binding run again, every name would now come back unbound.
#define HIDE_NAME(ret, name, params) kavrin::hideExport(#name);
    KAVRIN_HOST_FUNCTIONS(HIDE_NAME)
#undef HIDE_NAME
    kavrin::hideExport("loc_clock");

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
