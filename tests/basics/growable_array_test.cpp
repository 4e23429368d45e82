// The growable array: growth, kinds, lookup, reuse and failed growth.
#include "display/growable_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every block the arrays ask for, and refuses them on request.
std::vector<size_t> allocations;
// RecordAllocation returns the opposite of this flag, so true makes an append that needs a new
// block fail with E_OUTOFMEMORY.
bool refuseAllocations = false;

// The size in bytes is recorded before the answer is given, so refused requests are listed too.
bool RecordAllocation(size_t bytes) {
    allocations.push_back(bytes);
    return !refuseAllocations;
}

// The hook is a plain function and reaches its state through the two globals above, so SetUp must
// reset both before each test. TearDown removes the hook; otherwise arrays in later tests would
// still report here.
class GrowableArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        allocations.clear();
        refuseAllocations = false;
        SetGrowableArrayAllocationHookForTesting(RecordAllocation);
    }
    void TearDown() override { SetGrowableArrayAllocationHookForTesting(nullptr); }
};

struct Mode {
    UINT width, height, refresh;
};

// The inner block ends the lifetime of both arrays before the list is checked, so their
// destruction is covered as well as their construction.
TEST_F(GrowableArrayTest, NewArrayIsEmptyAndAllocatesNothing) {
    {
        GrowableArray values(ValueElements, sizeof(Mode));
        GrowableArray pointers(GrowableArray::PointerElements, 0);
        EXPECT_EQ(values.Size(), 0u);
        EXPECT_EQ(pointers.Size(), 0u);
        EXPECT_FALSE(values.Holds(&allocations));
    }
    EXPECT_TRUE(allocations.empty());
}

TEST_F(GrowableArrayTest, GrowsByDoublingAndKeepsElements) {
    GrowableArray modes(ValueElements, sizeof(Mode));
    // 65 is the smallest count that needs a fourth block: 16, 32 and 64 elements fill the first
    // three, and one more asks for 128.
    for (UINT i = 0; i < 65; i++) {
        Mode mode{640 + i, 480 + i, 60};
        ASSERT_EQ(modes.Append(&mode), S_OK);
    }
    // First append: 16 elements; the 17th, 33rd and 65th double the block.
    EXPECT_EQ(allocations, (std::vector<size_t>{16 * sizeof(Mode), 32 * sizeof(Mode),
                                                64 * sizeof(Mode), 128 * sizeof(Mode)}));
    ASSERT_EQ(modes.Size(), 65u);
    // Each element carries its own index, so an element lost or misplaced while a block was
    // replaced shows up here.
    for (UINT i = 0; i < 65; i++) {
        const Mode* mode = static_cast<const Mode*>(modes.At(i));
        EXPECT_EQ(mode->width, 640 + i);
        EXPECT_EQ(mode->height, 480 + i);
        EXPECT_EQ(mode->refresh, 60u);
    }
}

TEST_F(GrowableArrayTest, PointerElementsStorePlainPointers) {
    // The element size given is ignored: one pointer per element.
    GrowableArray list(PointerElements, 16);
    int a = 1, b = 1; // equal contents, distinct objects
    // With PointerElements the argument itself is stored and At returns it. With ValueElements the
    // argument is the address of bytes to copy, and At returns the address of the stored copy.
    ASSERT_EQ(list.Append(&a), S_OK);
    ASSERT_EQ(list.Append(&b), S_OK);
    EXPECT_EQ(allocations, std::vector<size_t>{16 * sizeof(void*)});
    EXPECT_EQ(list.At(0), &a);
    EXPECT_EQ(list.At(1), &b);
    EXPECT_TRUE(list.Holds(&b));
    // A third int with the same contents proves that the lookup compares addresses and not what
    // they point to.
    int c = 1;
    EXPECT_FALSE(list.Holds(&c));
}

TEST_F(GrowableArrayTest, HoldsComparesValueBytes) {
    GrowableArray formats(ValueElements, sizeof(UINT));
    for (UINT format : {22u, 23u, 75u})
        ASSERT_EQ(formats.Append(&format), S_OK);
    // These locals were never appended themselves, so a match can come only from equal bytes.
    UINT present = 23, absent = 21;
    EXPECT_TRUE(formats.Holds(&present));
    EXPECT_FALSE(formats.Holds(&absent));
}

TEST_F(GrowableArrayTest, ZeroElementSizeFails) {
    GrowableArray broken(ValueElements, 0);
    UINT value = 1;
    EXPECT_EQ(broken.Append(&value), E_FAIL);
    EXPECT_EQ(broken.Size(), 0u);
    EXPECT_TRUE(allocations.empty());
}

TEST_F(GrowableArrayTest, RemoveAllKeepsStorage) {
    GrowableArray formats(ValueElements, sizeof(UINT));
    for (UINT i = 0; i < 20; i++)
        ASSERT_EQ(formats.Append(&i), S_OK);
    // 20 elements took two requests, for 16 and then 32 elements.
    ASSERT_EQ(allocations.size(), 2u);
    formats.RemoveAll();
    EXPECT_EQ(formats.Size(), 0u);
    // 3 was stored before RemoveAll, so its old bytes must not count as a match.
    UINT absent = 3;
    EXPECT_FALSE(formats.Holds(&absent));
    for (UINT i = 100; i < 132; i++)
        ASSERT_EQ(formats.Append(&i), S_OK);
    // The 32 elements fit the old block; the first lands at index 0.
    EXPECT_EQ(allocations.size(), 2u);
    EXPECT_EQ(*static_cast<UINT*>(formats.At(0)), 100u);
    EXPECT_EQ(*static_cast<UINT*>(formats.At(31)), 131u);
    // This is the 33rd element since RemoveAll, one more than the kept block holds, so the
    // capacity doubles from 32 to 64.
    UINT next = 132;
    ASSERT_EQ(formats.Append(&next), S_OK);
    EXPECT_EQ(allocations.back(), 64 * sizeof(UINT));
}

TEST_F(GrowableArrayTest, FailedGrowthLeavesArrayUnchanged) {
    GrowableArray formats(ValueElements, sizeof(UINT));
    UINT first = 7;
    // The first refusal hits an array that has no block yet; the second, below, hits one whose
    // block is full.
    refuseAllocations = true;
    EXPECT_EQ(formats.Append(&first), E_OUTOFMEMORY);
    EXPECT_EQ(formats.Size(), 0u);
    refuseAllocations = false;

    // Exactly 16 elements fill the first block, which forces the next append to ask for memory.
    for (UINT i = 0; i < 16; i++)
        ASSERT_EQ(formats.Append(&i), S_OK);
    // The address is kept to show that the refused growth left the old block in place.
    const void* block = formats.At(0);
    refuseAllocations = true;
    UINT extra = 99;
    EXPECT_EQ(formats.Append(&extra), E_OUTOFMEMORY);
    EXPECT_EQ(formats.Size(), 16u);
    EXPECT_EQ(formats.At(0), block);
    for (UINT i = 0; i < 16; i++)
        EXPECT_EQ(*static_cast<UINT*>(formats.At(i)), i);
    EXPECT_FALSE(formats.Holds(&extra));

    // Once memory is back, the same append succeeds.
    refuseAllocations = false;
    EXPECT_EQ(formats.Append(&extra), S_OK);
    EXPECT_EQ(formats.Size(), 17u);
    EXPECT_EQ(*static_cast<UINT*>(formats.At(16)), 99u);
}

} // namespace
