// The two class factories, called the way the host calls them: through the
// loaded library's exports.
#include <cstring>
#include <memory>
#include <string>

#include "host/ObjectDataType.h"
#include "kavrin/engine/TestHooks.h"
#include "tests/module/ModuleTestSupport.h"

namespace {

using namespace ostrelle_test;

// Asks the module's two creating functions for a list of names and checks which of them answers,
// what the made object reports and that its memory is taken from and given back to the host. The
// kNames list drives the tests except the one for a null name. The fixture's helpers wrap each raw
// pointer in an Owned, whose deleter releases it at the end of its scope. The live object count is
// read before a creation and compared afterwards, so an Owned has to be gone before a check that
// expects the old count.
enum class Factory { object, dataType, neither };

struct NameCase {
    const char* name;
    Factory accepts;
    const char* typeName;  // what the created object reports; null for none
};

// Matching is exact and on the whole short name: other case, a trailing space, a part of a name
// and a name with a prefix are all refused. Even "Ostrelle::IntVector", which an accepted object
// reports as its type, is not accepted as a name.
const NameCase kNames[] = {
    {"BreakManager", Factory::object, nullptr},
    {"FrequencyBreak", Factory::object, nullptr},
    {"MeanTimeBreak", Factory::object, nullptr},
    {"PercentBreak", Factory::object, nullptr},
    {"IntVector", Factory::dataType, "Ostrelle::IntVector"},
    {"MemberBreakInfo", Factory::dataType, "Ostrelle::MemberBreakInfo"},
    {"Break", Factory::neither, nullptr},
    {"intvector", Factory::neither, nullptr},
    {"breakmanager", Factory::neither, nullptr},
    {"IntVector ", Factory::neither, nullptr},
    {"IntVec", Factory::neither, nullptr},
    {"", Factory::neither, nullptr},
    {"Ostrelle::IntVector", Factory::neither, nullptr},
    {"Ostrelle::MemberBreakInfo", Factory::neither, nullptr},
    {"/Ostrelle/BreakManager", Factory::neither, nullptr},
};

// Returns objects as the host would: virtual destructor, kit operator
// delete, host allocator.
struct KitDelete {
    void operator()(SimpleDataType* p) const { delete p; }
};
using Owned = std::unique_ptr<SimpleDataType, KitDelete>;

class FactoriesTest : public LoadedModuleTest {
protected:
    // The pointer is owned at once, so an assertion that leaves the test early still releases the
    // object.
    Owned object(const char* name) { return Owned(module().createObject(name)); }
    Owned dataType(const char* name) { return Owned(module().createDataType(name)); }
};

TEST_F(FactoriesTest, EachFactoryKnowsExactlyItsOwnNames) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\"");
        const std::size_t before = kavrin::liveObjectCount();
        {
            // Both factories are asked for each name. At most one may answer, which is why the
            // count below grows by exactly one.
            Owned o = object(c.name);
            Owned d = dataType(c.name);
            EXPECT_EQ(o != nullptr, c.accepts == Factory::object);
            EXPECT_EQ(d != nullptr, c.accepts == Factory::dataType);
            // When neither answered this refers to d, which is null, and the else branch runs.
            Owned& made = o ? o : d;
            if (made) {
                const char* reported = made->getTypeName();
                if (c.typeName) {
                    ASSERT_NE(reported, nullptr);
                    EXPECT_STREQ(reported, c.typeName);
                } else {
                    EXPECT_EQ(reported, nullptr);
                }
                EXPECT_EQ(made->holder, nullptr) << "a new object is attached to no node";
                EXPECT_EQ(kavrin::liveObjectCount(), before + 1) << "allocated by the host";
            } else {
                EXPECT_EQ(kavrin::liveObjectCount(), before);
            }
        }
        EXPECT_EQ(kavrin::liveObjectCount(), before) << "released through the host";
    }
}

TEST_F(FactoriesTest, ANullNameGivesNull) {
    EXPECT_EQ(module().createObject(nullptr), nullptr);
    EXPECT_EQ(module().createDataType(nullptr), nullptr);
}

TEST_F(FactoriesTest, TwoCallsGiveTwoDistinctObjects) {
    for (const NameCase& c : kNames) {
        if (c.accepts == Factory::neither) continue;
        SCOPED_TRACE(c.name);
        const bool isObject = c.accepts == Factory::object;
        // Both objects are alive at the same time, so the allocator cannot give the second the
        // first one's address.
        Owned first = isObject ? object(c.name) : dataType(c.name);
        Owned second = isObject ? object(c.name) : dataType(c.name);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first.get(), second.get());
    }
}

TEST_F(FactoriesTest, AFailedAllocationThrowsZeroAndConstructsNothing) {
    for (const NameCase& c : kNames) {
        if (c.accepts == Factory::neither) continue;
        SCOPED_TRACE(c.name);
        const bool isObject = c.accepts == Factory::object;
        const std::size_t before = kavrin::liveObjectCount();
        // Armed right before the call, so that the allocation it hits is the factory's own.
        kavrin::failNextAllocation();
        // Starts at -1 so that a thrown 0 differs from nothing thrown.
        int thrown = -1;
        try {
            Owned made = isObject ? object(c.name) : dataType(c.name);
            ADD_FAILURE() << "the factory returned " << made.get();
        } catch (int e) {
            thrown = e;
        }
        EXPECT_EQ(thrown, 0);
        EXPECT_EQ(kavrin::liveObjectCount(), before);

        // The failure was the one allocation's; the next call succeeds.
        Owned made = isObject ? object(c.name) : dataType(c.name);
        EXPECT_NE(made, nullptr);
    }
}

}  // namespace
