/*
 * Tests the named-node trees: resolving a name against a current path, creating and finding
 * children by slash-separated path, the per-parent key index kept beside the priority-ordered
 * sibling list, priority changes, unlinking and freeing with owned payloads, the child limit, and
 * the four global trees. Each fixture test starts with error reporting reset, a two-entry error
 * text file loaded, the quit flag cleared and a fresh unnamed root. It tears all of that down
 * again, including any global trees. Failures are checked through the recorded reports and the
 * quit flag as well as return values, and ExpectIndexConsistent is the shared invariant check run
 * after mutations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/base/hash.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"

namespace {

// A qke.qkn image: 8 ignored bytes, the pair count, 4 ignored bytes, then code + text + NUL.
std::vector<uint8_t> QkeFile(const std::vector<std::pair<int32_t, std::string>>& pairs) {
    // The 16-byte header is zeroed, and the pair count goes little-endian into bytes 8 to 11; with
    // two pairs, byte 8 is 2 and bytes 9 to 11 stay 0.
    std::vector<uint8_t> f(16, 0);
    for (int i = 0; i < 4; ++i) f[8 + i] = uint8_t(pairs.size() >> (8 * i));
    for (const auto& [code, text] : pairs) {
        // Each code is written little-endian; 100230 is 0x00018786, so it becomes the bytes 0x86,
        // 0x87, 0x01, 0x00.
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(uint32_t(code) >> (8 * i)));
        f.insert(f.end(), text.begin(), text.end());
        // The NUL ends each text, so the next code starts right after it.
        f.push_back(0);
    }
    return f;
}

class ObjectTreeTest : public ::testing::Test {
protected:
    // Reports are reset before the texts load, and the quit flag is cleared because the fatal
    // reports in these tests set it. Codes 100230 and 100242 get the texts that the "missing
    // [...]" and "bad name [...]" checks search for.
    void SetUp() override {
        ResetErrorReporting();
        SetErrorTextFile(QkeFile({{100230, "missing [%s]"}, {100242, "bad name [%s]"}}));
        g_QuitFlag.store(0);
        // The root has an empty name, is a leaf-keyed node at priority 0 and is owned by the
        // fixture.
        root = NewObjectNode("", false, 0);
    }
    void TearDown() override {
        // UnlinkAndFreeOwnPayloads frees the root itself and sets the member to nullptr, so in
        // that test this call receives nullptr.
        FreeNodeTree(root);
        // Destroys the global trees that FourTreesStartAndStopRepeatedly builds; other tests reach
        // this call with none built.
        DestroyObjectTrees();
        ResetErrorReporting();
        ClearErrorTexts();
        g_QuitFlag.store(0);
    }
    // Names come back in sibling-list order, which is ascending priority with ties in insertion
    // order.
    std::vector<std::string> ChildNames(const ObjectNode* n) {
        std::vector<std::string> out;
        for (ObjectNode* c = n->firstChild; c; c = c->nextSibling) out.push_back(c->name);
        return out;
    }
    ObjectNode* root = nullptr;
};

// Codes are returned in the order they were reported, so a test can compare the whole sequence.
std::vector<ErrorCode> ReportedCodes() {
    std::vector<ErrorCode> codes;
    for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
    return codes;
}

// The shared counter rises on construction and falls on destruction, so it always equals the
// number of live payloads; tests read it to prove which frees happened.
struct CountedPayload : NodePayload {
    explicit CountedPayload(int* live) : live(live) { ++*live; }
    ~CountedPayload() override { --*live; }
    int* live;
};

// The key index and bucket arrays must describe exactly the node's children.
void ExpectIndexConsistent(const ObjectNode* parent) {
    std::vector<ObjectNode*> listed;
    for (ObjectNode* c = parent->firstChild; c; c = c->nextSibling) {
        EXPECT_EQ(c->parent, parent);
        listed.push_back(c);
    }
    // The list length, childCount and indexedCount must all agree before the index arrays are
    // compared.
    ASSERT_EQ(parent->childCount, static_cast<int32_t>(listed.size()));
    ASSERT_EQ(parent->indexedCount, parent->childCount);
    // A parent without an index array must have no children.
    if (!parent->childIndex) {
        EXPECT_TRUE(listed.empty());
        return;
    }
    const ChildKeyIndex& ix = *parent->childIndex;
    const int n = parent->indexedCount;
    // Only the first indexedCount slots are live.
    std::vector<ObjectNode*> indexed(ix.nodes.begin(), ix.nodes.begin() + n);
    for (int i = 0; i < n; ++i) {
        // Each stored key mirrors its node's key, and keys ascend; equal keys, such as those of
        // duplicate names, are allowed side by side.
        EXPECT_EQ(ix.keys[i], ix.nodes[i]->key);
        if (i > 0) {
            EXPECT_LE(ix.keys[i - 1], ix.keys[i]);
        }
    }
    // Every slot past the live ones must be cleared to nullptr.
    for (int i = n; i < kMaxChildNodes; ++i) EXPECT_EQ(ix.nodes[i], nullptr) << i;
    // Sorting both pointer lists compares them as multisets, so list order and index order may
    // differ.
    std::sort(indexed.begin(), indexed.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(indexed, listed);
    // Buckets group keys by their top byte. bucketStart[b] counts keys with a smaller top byte,
    // and bucketCount[b] counts keys with exactly b. For top bytes 3, 3 and 200, start[3] is 0
    // with count 2, start[4..200] is 2, count[200] is 1, and every later start is 3.
    int below = 0;
    for (int b = 0; b <= kKeyBuckets; ++b) {
        int inBucket = 0;
        for (int i = 0; i < n; ++i) inBucket += (ix.keys[i] >> 24) == uint32_t(b);
        EXPECT_EQ(ix.bucketStart[b], below) << b;
        EXPECT_EQ(ix.bucketCount[b], inBucket) << b;
        below += inBucket;
    }
}

}  // namespace

// A node key is MurmurHash2 of the name with seed 0. The top bit is cleared for a leaf and set for
// a group, so both halves of one name share the low 31 bits; the empty name is included.
TEST(NodeKey, LeafAndGroupHalves) {
    for (const char* name : {"", "W0", "SYSTEM", "face", "a/b"}) {
        uint32_t h = MurmurHash2(name, 0) & 0x7fffffffu;
        EXPECT_EQ(NodeKey(name, false), h);
        EXPECT_EQ(NodeKey(name, true), h | 0x80000000u);
    }
}

// Result 1 marks a name that ended in "/", which is dropped. A leading ":" (optionally followed by
// "/") starts from the top, and "./" and "../" are special only when followed by "/", so "..",
// ".5" and "/x" join literally. Each "../" removes one segment of the current path.
TEST_F(ObjectTreeTest, ResolveNodePathTable) {
    struct Case {
        std::string name;
        std::string current;
        bool allowSpaces;
        int result;
        std::string path;
    };
    const Case cases[] = {
        {"face", "W0/bg", false, 0, "W0/bg/face"},
        {"../ui", "W0/bg", false, 0, "W0/ui"},
        {":/W0/x", "W0/bg", false, 0, "W0/x"},
        {":W0/x", "W0/bg", false, 0, "W0/x"},
        {"./a/", "W0/bg", false, 1, "W0/bg/a"},
        {".5", "W0/bg", false, 0, "W0/bg/.5"},
        {"..", "W0/bg", false, 0, "W0/bg/.."},
        {"/x", "W0/bg", false, 0, "W0/bg/x"},           // a leading "/" is still relative
        {"g/", "W0/bg", false, 1, "W0/bg/g"},
        {"../../../x", "W0/bg", false, 0, "x"},         // "../" at the top leaves it empty
        {"a//b", "W0/bg", false, 0, "W0/bg/a//b"},       // runs of "/" are copied
        {":", "W0/bg", false, 0, ""},
        {":/", "W0/bg", false, 0, ""},
        {"SYSTEM", "", false, 0, "SYSTEM"},
        {"t/u", "", false, 0, "t/u"},
        {"../t", "", false, 0, "t"},
        {"a b", "W0/bg", false, 0, "W0/bg/a b"},         // a plain name is joined as it stands
        {"./a b", "W0/bg", true, 0, "W0/bg/a b"},
        // 0xB1 starts a two-byte character, so the "/" after it is its second byte, not a separator.
        {"\xb1/x", "W0/bg", false, 0, "W0/bg/\xb1/x"},
        {"./\xb1/x/", "W0/bg", false, 1, "W0/bg/\xb1/x"},
        {"\x82\xa0/../y", "W0", false, 0, "W0/y"},
    };
    for (const Case& c : cases) {
        // Seeding the output with "junk" shows that every call overwrites it, including with the
        // empty path.
        std::string out = "junk";
        EXPECT_EQ(ResolveNodePath(c.name, out, c.current, c.allowSpaces), c.result) << c.name;
        EXPECT_EQ(out, c.path) << c.name;
    }
    // None of these cases reports anything or sets the quit flag.
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(g_QuitFlag.load(), 0);
}

TEST_F(ObjectTreeTest, ResolveNodePathRefusals) {
    std::string out;
    // A blank in a segment, spaces not allowed: fatal 100242 with the working path.
    EXPECT_EQ(ResolveNodePath("./a b/c", out, "W0", false), -1);
    // A refused name leaves the output empty rather than partly built.
    EXPECT_EQ(out, "");
    ASSERT_EQ(ReportedCodes(), std::vector<ErrorCode>{100242});
    EXPECT_TRUE(GetErrorReports()[0].fatal);
    // The report shows the working path, the current path joined to the name before "./" is
    // handled.
    EXPECT_NE(GetErrorReports()[0].text.find("bad name [W0/./a b/c]"), std::string::npos);
    EXPECT_EQ(g_QuitFlag.load(), 1);

    // Joined paths that would not fit the 256-byte path are refused, on both joining roads.
    ResetErrorReporting();
    // The current path is 250 bytes, so 250 + "/" + 4 = 255 bytes fits in 256 with room for the
    // terminator, and a 5-byte name makes 256 and is refused. The "./abcd" form is refused even
    // though its resolved path would have the same 255 bytes.
    const std::string current(250, 'c');
    EXPECT_EQ(ResolveNodePath("abcd", out, current, false), 0);  // 255 bytes fit
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(ResolveNodePath("abcde", out, current, false), -1);
    EXPECT_EQ(ResolveNodePath("./abcd", out, current, false), -1);
    // The absolute form is limited too, even with spaces allowed.
    EXPECT_EQ(ResolveNodePath(":" + std::string(300, 'x') + "/y", out, "", true), -1);
    // Each length refusal is its own fatal 100242 report.
    EXPECT_EQ(ReportedCodes(), (std::vector<ErrorCode>{100242, 100242, 100242}));
    EXPECT_EQ(out, "");
}

// Every segment before the last must be an existing group. The last segment becomes the new child
// with the given group flag and priority, and only that segment is stored as its name.
TEST_F(ObjectTreeTest, CreateAndFindByPath) {
    ObjectNode* w0 = CreateChildNode(root, "W0", true, 1);
    ObjectNode* bg = CreateChildNode(root, "W0/bg", true, 5);
    ObjectNode* face = CreateChildNode(root, "W0/bg/face", false, 5);
    ASSERT_TRUE(w0 && bg && face);
    EXPECT_EQ(face->parent, bg);
    EXPECT_EQ(face->name, "face");
    EXPECT_EQ(face->nameLength(), 4);
    EXPECT_EQ(face->key, NodeKey("face", false));
    EXPECT_EQ(bg->key, NodeKey("bg", true));
    // kFindLeaf and kFindGroup accept only the matching half of the key; kFindAny accepts either.
    EXPECT_EQ(FindNode(root, "W0/bg/face", kFindLeaf), face);
    EXPECT_EQ(FindNode(root, "W0/bg/face", kFindAny), face);
    EXPECT_EQ(FindNode(root, "W0/bg/face", kFindGroup), nullptr);
    EXPECT_EQ(FindNode(root, "W0/bg", kFindGroup), bg);
    EXPECT_EQ(FindNode(root, "W0/bg/Face", kFindLeaf), nullptr);  // case matters
    EXPECT_EQ(FindNode(root, "W0/xx/face", kFindLeaf), nullptr);
    EXPECT_EQ(FindNode(root, "W0/bg/face/deeper", kFindLeaf), nullptr);  // a leaf is no group
    EXPECT_EQ(FindChild(root, "W0"), w0);
    // FindNodeByPath returns the group that would hold the last segment, even when that segment
    // does not exist.
    EXPECT_EQ(FindNodeByPath("W0/bg/new", root), bg);
    EXPECT_TRUE(GetErrorReports().empty());

    // A missing group on the way: fatal 100230 with the segment's text, nothing made.
    EXPECT_EQ(CreateChildNode(root, "W0/nope/x", false, 1), nullptr);
    ASSERT_EQ(ReportedCodes(), std::vector<ErrorCode>{100230});
    EXPECT_TRUE(GetErrorReports()[0].fatal);
    EXPECT_NE(GetErrorReports()[0].text.find("missing [nope]"), std::string::npos);
    // The failed creation added nothing under W0 beyond bg.
    EXPECT_EQ(w0->childCount, 1);

    // A null path: fatal 900020.
    EXPECT_EQ(CreateChildNode(root, std::string_view(), false, 1), nullptr);
    EXPECT_EQ(ReportedCodes().back(), 900020);
    // Failed creations must leave every index level as it was.
    ExpectIndexConsistent(root);
    ExpectIndexConsistent(w0);
    ExpectIndexConsistent(bg);
}

// A leaf and a group may share a name because their keys differ in the top bit.
TEST_F(ObjectTreeTest, LeafAndGroupOfOneNameAreDistinct) {
    ObjectNode* group = CreateChildNode(root, "x", true, 7);
    ObjectNode* leaf = CreateChildNode(root, "x", false, 3);
    ASSERT_TRUE(group && leaf);
    EXPECT_NE(group->key, leaf->key);
    EXPECT_EQ(group->key & 0x7fffffffu, leaf->key);
    EXPECT_EQ(FindNode(root, "x", kFindLeaf), leaf);
    EXPECT_EQ(FindNode(root, "x", kFindGroup), group);
    EXPECT_EQ(FindNode(root, "x", kFindAny), leaf);  // first in list order (lower priority)
    // FindChild returns the group here, as it returned the group W0 in the previous test.
    EXPECT_EQ(FindChild(root, "x"), group);
    // Group keys sit in the upper buckets, leaf keys in the lower.
    EXPECT_GE(group->key >> 24, 128u);
    EXPECT_LT(leaf->key >> 24, 128u);
    ExpectIndexConsistent(root);
}

// Children are listed in ascending priority, and equal priorities keep insertion order, so a stays
// before b and c at 3 goes first.
TEST_F(ObjectTreeTest, PriorityOrderIsStableAndSwapsMoveNodes) {
    ObjectNode* a = CreateChildNode(root, "a", false, 5);
    ObjectNode* b = CreateChildNode(root, "b", false, 5);
    ObjectNode* c = CreateChildNode(root, "c", false, 3);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"c", "a", "b"}));
    // Priorities compare as signed 64-bit values.
    ObjectNode* neg = CreateChildNode(root, "neg", false, -1);
    // 2^40 and 0xffffffff (4294967295) both exceed 32 bits; only a full 64-bit compare places low
    // above the 5s and big after it.
    ObjectNode* big = CreateChildNode(root, "big", false, int64_t(1) << 40);
    ObjectNode* low = CreateChildNode(root, "low", false, 0xffffffffll);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"neg", "c", "a", "b", "low", "big"}));

    // The first and last child change places.
    EXPECT_EQ(SwapCgPriorities(neg, big), 1);
    // SwapCgPriorities exchanges the two values, re-sorts each node into the list and returns 1.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"big", "c", "a", "b", "low", "neg"}));
    EXPECT_EQ(neg->priority, int64_t(1) << 40);
    EXPECT_EQ(big->priority, -1);
    // Equal priorities: a re-sorted node goes after its equals.
    EXPECT_EQ(SetNodePriority(a, 5), 1);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"big", "c", "b", "a", "low", "neg"}));
    // c (3) and a (5): c takes 5 and goes behind its equals, then a takes 3 and goes in front of b.
    EXPECT_EQ(SwapCgPriorities(c, a), 1);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"big", "a", "b", "c", "low", "neg"}));
    // A null partner, a null node or a parentless root is refused with 0, and the order is
    // unchanged.
    EXPECT_EQ(SwapCgPriorities(a, nullptr), 0);
    EXPECT_EQ(SetNodePriority(nullptr, 1), 0);
    EXPECT_EQ(SetNodePriority(root, 1), 0);

    // GetNthChild counts from 1 in list order big, a, b, c, low, neg. Any index below 1 gives the
    // first child, and 7, past the sixth child, gives nullptr.
    EXPECT_EQ(GetNthChild(root, -3)->name, "big");
    EXPECT_EQ(GetNthChild(root, 1)->name, "big");
    EXPECT_EQ(GetNthChild(root, 2)->name, "a");
    EXPECT_EQ(GetNthChild(root, 6)->name, "neg");
    EXPECT_EQ(GetNthChild(root, 7), nullptr);
    EXPECT_EQ(GetNthChild(nullptr, 1), nullptr);
    (void)low;
    (void)b;
    ExpectIndexConsistent(root);
}

// Nodes own their payloads through unique_ptr, and only freeing the node releases them.
TEST_F(ObjectTreeTest, UnlinkAndFreeOwnPayloads) {
    int live = 0;
    ObjectNode* g = CreateChildNode(root, "g", true, 1);
    ObjectNode* leaf = CreateChildNode(root, "g/leaf", false, 1);
    ObjectNode* sub = CreateChildNode(root, "g/sub", true, 2);
    ObjectNode* deep = CreateChildNode(root, "g/sub/deep", false, 1);
    for (ObjectNode* n : {g, leaf, sub, deep}) n->payload = std::make_unique<CountedPayload>(&live);
    EXPECT_EQ(live, 4);
    EXPECT_EQ(g->payloadAs<CountedPayload>()->live, &live);

    // UnlinkNode returns the former parent and clears the node's parent link.
    EXPECT_EQ(UnlinkNode(leaf), g);
    EXPECT_EQ(leaf->parent, nullptr);
    EXPECT_EQ(FindNode(root, "g/leaf", kFindLeaf), nullptr);
    EXPECT_EQ(live, 4);  // unlinking frees nothing
    ExpectIndexConsistent(g);
    // After unlinking, the caller owns the node and must free it.
    FreeNodeTree(leaf);
    EXPECT_EQ(live, 3);
    EXPECT_EQ(UnlinkNode(nullptr), nullptr);

    FreeNodeTree(sub);  // still linked: taken out of g first
    // Freeing sub also frees its child deep, taking both payloads: 3 - 2 = 1, leaving only g's.
    EXPECT_EQ(live, 1);
    EXPECT_EQ(g->childCount, 0);
    ExpectIndexConsistent(g);
    // Freeing the root releases g, the last payload; nulling the member keeps TearDown from
    // freeing it again.
    FreeNodeTree(root);
    root = nullptr;
    EXPECT_EQ(live, 0);
}

// A fixed seed makes the 6000 steps repeatable. modelInsert places a node before the first entry
// with a strictly higher priority, which is after all its equals, so the vector predicts the
// stable list order; half the steps create, three tenths free and two tenths re-prioritize.
TEST_F(ObjectTreeTest, RandomChurnMatchesModel) {
    std::mt19937 rng(12345);
    ObjectNode* parent = CreateChildNode(root, "p", true, 0);
    std::vector<ObjectNode*> model;  // expected list order
    auto modelInsert = [&](ObjectNode* n, int64_t p) {
        auto at = std::find_if(model.begin(), model.end(), [&](ObjectNode* m) { return m->priority > p; });
        model.insert(at, n);
    };
    int serial = 0;
    for (int step = 0; step < 6000; ++step) {
        int op = rng() % 10;
        if (op < 5 || model.empty()) {
            // Creation is skipped at the child limit, which is tested separately below.
            if (static_cast<int>(model.size()) >= kMaxChildNodes) continue;
            bool group = rng() % 4 == 0;
            // Sixteen values from -4 to 11 make ties common, exercising the equal-priority rule.
            int64_t p = static_cast<int64_t>(rng() % 16) - 4;  // few values, many ties
            // The serial keeps names unique, so each lookup by name has exactly one possible
            // match.
            std::string name = "n" + std::to_string(serial++);
            ObjectNode* n = CreateChildNode(root, "p/" + name, group, p);
            ASSERT_NE(n, nullptr);
            modelInsert(n, p);
        } else if (op < 8) {
            size_t i = rng() % model.size();
            ObjectNode* n = model[i];
            model.erase(model.begin() + i);
            ASSERT_EQ(UnlinkNode(n), parent);
            FreeNodeTree(n);
        } else {
            size_t i = rng() % model.size();
            ObjectNode* n = model[i];
            int64_t p = static_cast<int64_t>(rng() % 16) - 4;
            model.erase(model.begin() + i);
            // Setting a priority acts like removal and re-insertion after equals, even when the
            // value is unchanged.
            ASSERT_EQ(SetNodePriority(n, p), 1);
            modelInsert(n, p);
        }
        // The full comparison runs at steps 0, 500, ... and at the last step.
        if (step % 500 == 0 || step == 5999) {
            std::vector<ObjectNode*> listed;
            for (ObjectNode* c = parent->firstChild; c; c = c->nextSibling) listed.push_back(c);
            ASSERT_EQ(listed, model) << "step " << step;
            ASSERT_EQ(parent->lastChild, model.empty() ? nullptr : model.back());
            ExpectIndexConsistent(parent);
            for (ObjectNode* m : model) {
                ASSERT_EQ(FindNode(parent, m->name, m->group ? kFindGroup : kFindLeaf), m);
                ASSERT_EQ(FindNode(parent, m->name, kFindAny), m);
            }
        }
    }
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(ObjectTreeTest, DuplicateLeafNamesFindTheNewest) {
    // Creation does not look for an existing sibling; the index puts the newer one first.
    ObjectNode* first = CreateChildNode(root, "same", false, 1);
    ObjectNode* second = CreateChildNode(root, "same", false, 1);
    // The index gives the newer duplicate for kFindLeaf, while kFindAny walks the list, where the
    // older one came first at equal priority.
    EXPECT_EQ(FindNode(root, "same", kFindLeaf), second);
    EXPECT_EQ(FindNode(root, "same", kFindAny), first);
    UnlinkNode(second);
    FreeNodeTree(second);
    EXPECT_EQ(FindNode(root, "same", kFindLeaf), first);
    ExpectIndexConsistent(root);
}

// Fills the parent exactly to the limit, alternating groups and leaves with priorities 0 to 6.
TEST_F(ObjectTreeTest, ChildBeyondTheIndexIsRefused) {
    for (int i = 0; i < kMaxChildNodes; ++i)
        ASSERT_NE(CreateChildNode(root, "c" + std::to_string(i), i % 2 == 0, i % 7), nullptr) << i;
    EXPECT_TRUE(GetErrorReports().empty());
    // One more child is refused with fatal 100010, and nothing is linked or indexed.
    EXPECT_EQ(CreateChildNode(root, "one-too-many", false, 1), nullptr);
    ASSERT_EQ(ReportedCodes(), std::vector<ErrorCode>{100010});
    EXPECT_TRUE(GetErrorReports()[0].fatal);
    EXPECT_EQ(root->childCount, kMaxChildNodes);
    EXPECT_EQ(FindNode(root, "one-too-many", kFindAny), nullptr);
    ExpectIndexConsistent(root);
    // Room again after one leaves.
    ObjectNode* gone = GetNthChild(root, 100);
    UnlinkNode(gone);
    FreeNodeTree(gone);
    EXPECT_NE(CreateChildNode(root, "fits-now", false, 1), nullptr);
    EXPECT_EQ(FindNode(root, "fits-now", kFindLeaf)->name, "fits-now");
}

// Builds and destroys the four global trees three times, checking their fixed first children and
// current paths. In run 1, building a second time replaces the live set before the normal
// teardown.
TEST_F(ObjectTreeTest, FourTreesStartAndStopRepeatedly) {
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(CreateObjectTrees(), 0);
        EXPECT_EQ(g_LayerTree.currentPath, "W0");
        EXPECT_EQ(g_TaskTree.currentPath, "");
        EXPECT_EQ(g_SoundTree.currentPath, "S0");
        EXPECT_EQ(g_MenuTree.currentPath, "M0");
        struct Want {
            ObjectTree* tree;
            std::vector<std::string> names;
            std::vector<int> groups;
            std::vector<int64_t> priorities;
        };
        // The expected children per tree, in list order; the task tree holds an empty-named group
        // and a SYSTEM leaf, both at priority 100.
        const Want wants[] = {
            {&g_LayerTree, {"W0"}, {1}, {1}},
            {&g_TaskTree, {"", "SYSTEM"}, {1, 0}, {100, 100}},
            {&g_SoundTree, {"S0"}, {1}, {1}},
            {&g_MenuTree, {"M0"}, {1}, {0}},
        };
        for (const Want& w : wants) {
            ASSERT_NE(w.tree->root, nullptr);
            EXPECT_EQ(w.tree->root->parent, nullptr);
            EXPECT_EQ(ChildNames(w.tree->root), w.names);
            size_t i = 0;
            for (ObjectNode* c = w.tree->root->firstChild; c; c = c->nextSibling, ++i) {
                EXPECT_EQ(c->group, w.groups[i]);
                EXPECT_EQ(c->priority, w.priorities[i]);
            }
            ExpectIndexConsistent(w.tree->root);
        }
        EXPECT_EQ(FindNode(g_TaskTree.root, "SYSTEM", kFindLeaf)->name, "SYSTEM");
        // An empty name is a valid group name and is found like any other.
        EXPECT_EQ(FindNode(g_TaskTree.root, "", kFindGroup), g_TaskTree.root->firstChild);
        EXPECT_EQ(FindNode(g_LayerTree.root, "W0", kFindGroup), g_LayerTree.root->firstChild);

        // Nodes made during a run, with payloads, go with the trees.
        int live = 0;
        ObjectNode* bg = CreateChildNode(g_LayerTree.root, "W0/bg", true, 1);
        ObjectNode* face = CreateChildNode(g_LayerTree.root, "W0/bg/face", false, 1);
        // Payloads on nodes made during the run, and one on a tree root itself, must all go when
        // the trees are destroyed.
        bg->payload = std::make_unique<CountedPayload>(&live);
        face->payload = std::make_unique<CountedPayload>(&live);
        g_MenuTree.root->payload = std::make_unique<CountedPayload>(&live);
        EXPECT_EQ(live, 3);
        if (run == 1) {
            ASSERT_EQ(CreateObjectTrees(), 0);  // a fresh set replaces a live one
            EXPECT_EQ(live, 0);
        }
        DestroyObjectTrees();
        EXPECT_EQ(live, 0);
        EXPECT_EQ(g_LayerTree.root, nullptr);
    }
    DestroyObjectTrees();  // harmless when nothing exists
    EXPECT_TRUE(GetErrorReports().empty());
}
