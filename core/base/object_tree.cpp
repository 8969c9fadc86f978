/*
 * Builds and maintains the four global object trees and resolves script names against them.
 * ResolveNodePath turns a name plus a tree's current path into a root-relative path. FindNode and
 * FindNodeByPath then walk that path group by group through FindChild, and CreateChildNode uses
 * FindNodeByPath to get the parent before linking a new node. Each child CreateChildNode links is
 * entered in two structures that have to stay in step: the parent's priority-ordered sibling list
 * and its hash-sorted ChildKeyIndex. Adding goes through InsertChildIndex and
 * InsertChildByPriority, and removal goes through UnlinkNode. FreeNodeTree and DestroyObjectTrees
 * release whole subtrees.
 */
#include "core/base/object_tree.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/base/hash.h"
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"

// Each tree's root is made by CreateObjectTrees; it is null before that call and after
// DestroyObjectTrees.
ObjectTree g_LayerTree;
ObjectTree g_TaskTree;
ObjectTree g_SoundTree;
ObjectTree g_MenuTree;

namespace {

constexpr ErrorCode kErrorNoMemory = 100010;
constexpr ErrorCode kErrorMissingGroup = 100230;
constexpr ErrorCode kErrorBadName = 100242;
constexpr ErrorCode kErrorNullPath = 900020;
// 255 bytes, so a joined path leaves room for the terminating NUL that kNodePathBytes counts.
constexpr size_t kMaxPathLength = kNodePathBytes - 1;

// Characters that make a name a path rather than a plain name.
constexpr bool IsPathChar(char c) { return c == '.' || c == ':' || c == '/'; }

// Steps by CharLength, so only bytes that start a character are tested.
bool HasPathChar(std::string_view s) {
    for (size_t i = 0; i < s.size(); i += CharLength(s, i))
        if (IsPathChar(s[i])) return true;
    return false;
}

// Position of the first "/" at or after pos (the second byte of a two-byte character is never
// taken for one), or npos.
size_t FindSlash(std::string_view s, size_t pos) {
    for (size_t i = pos; i < s.size(); i += CharLength(s, i))
        if (s[i] == '/') return i;
    return std::string_view::npos;
}

// Works like FindSlash but keeps the last match, or npos when there is none; CreateChildNode uses
// it to cut off the new node's own name.
size_t FindLastSlash(std::string_view s) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i))
        if (s[i] == '/') last = i;
    return last;
}

// Only a plain space byte counts as a blank.
bool HasBlank(std::string_view segment) {
    for (size_t i = 0; i < segment.size(); i += CharLength(segment, i))
        if (segment[i] == ' ') return true;
    return false;
}

// Range [lo, hi) of the key index that may hold keys with top byte b. The range starts one entry
// before the bucket, as the index has always been searched.
void BucketRange(const ChildKeyIndex& index, uint32_t key, int& lo, int& hi) {
    // For key 0x12345678 the bucket is 0x12; with bucketStart[0x12] = 5 and bucketCount[0x12] = 3
    // the range is [4, 8). The extra front entry has a smaller top byte, so a lower_bound over the
    // range passes it, and an empty bucket (start 5, count 0) still gives the usable range [4, 5).
    uint32_t b = key >> 24;
    int start = index.bucketStart[b];
    lo = start > 0 ? start - 1 : 0;
    hi = start + index.bucketCount[b];
}

// Group child search by name through the child list.
ObjectNode* WalkChildren(const ObjectNode* node, std::string_view name, uint32_t key, uint32_t mask) {
    // This walk is linear in the number of children, and the masked key test runs before the
    // string compare. With mask 0x7fffffff the group bit is ignored, so a leaf and a group of the
    // same name both match and the one earlier in priority order is returned.
    for (ObjectNode* c = node->firstChild; c; c = c->nextSibling)
        if ((c->key & mask) == key && c->name == name) return c;
    return nullptr;
}

}  // namespace

ObjectNode::~ObjectNode() = default;

uint32_t NodeKey(std::string_view name, bool group) {
    // The group flag lives only in bit 31, so leaf keys fall in buckets 0..127 and group keys fall
    // in buckets 128..255.
    return (MurmurHash2(name, 0) & 0x7fffffffu) | (group ? kGroupKeyBit : 0u);
}

int ResolveNodePath(std::string_view name, std::string& fullPath, std::string_view currentPath,
                    bool allowSpaces) {
    // fullPath is cleared first so that every -1 return leaves it empty.
    fullPath.clear();
    // A name with no '.', ':' or '/' is joined as it is, with no folding and no blank check; e.g.
    // "a" with current path "W0" gives "W0/a" and 0.
    if (!HasPathChar(name)) {
        std::string joined(currentPath);
        if (!currentPath.empty()) joined += '/';
        joined += name;
        if (joined.size() > kMaxPathLength) {
            ShowScriptErrorF(kErrorBadName, 1, joined);
            return -1;
        }
        fullPath = std::move(joined);
        return 0;
    }

    // The working path: from the root after ":" (and one "/"), else appended to the current path.
    std::string work;
    // A leading ':' makes the name absolute, so ":/x/y/" works on "x/y/". Otherwise one leading
    // '/' is dropped so it does not double the joining '/'.
    if (name.front() == ':') {
        name.remove_prefix(1);
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        work = name;
    } else {
        work = currentPath;
        if (!currentPath.empty()) work += '/';
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        work += name;
    }
    // The length is checked before folding, so a path that "../" would shorten is still refused
    // when its joined form is too long.
    if (work.size() > kMaxPathLength) {
        ShowScriptErrorF(kErrorBadName, 1, work);
        return -1;
    }

    // Normalise segment by segment. segmentStarts remembers where each written segment begins, so
    // "../" can take back the last one without scanning Shift-JIS text backwards.
    std::string out;
    std::vector<size_t> segmentStarts;
    std::string_view w(work);
    size_t pos = 0;
    while (pos < w.size()) {
        // Runs of '/' are copied as they are and are not recorded as a segment, so "../" takes
        // them back only when it finds no segment and clears the whole output.
        if (w[pos] == '/') {
            while (pos < w.size() && w[pos] == '/') out += w[pos++];
            continue;
        }
        size_t slash = FindSlash(w, pos);
        size_t end = slash == std::string_view::npos ? w.size() : slash + 1;
        // Only segments that end in '/' match the folding tests below; a final "." or ".." without
        // a slash is kept as a plain segment.
        std::string_view segment = w.substr(pos, end - pos);  // with its "/" when it has one
        pos = end;
        if (!allowSpaces && HasBlank(segment)) {
            ShowScriptErrorF(kErrorBadName, 1, work);
            return -1;
        }
        if (segment == "./") continue;
        // For "W0/c/../b", "W0/" is written at 0 and "c/" at 3; "../" cuts back to 3, and the
        // final "b" gives "W0/b".
        if (segment == "../") {
            if (segmentStarts.empty()) {
                out.clear();
            } else {
                out.resize(segmentStarts.back());
                segmentStarts.pop_back();
            }
            continue;
        }
        segmentStarts.push_back(out.size());
        out += segment;
    }

    int result = 0;
    // The trailing '/' of the last segment is dropped and reported, so "x/y/" becomes "x/y" and
    // the call returns 1.
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
        result = 1;
    }
    fullPath = std::move(out);
    return result;
}

ObjectNode* FindChild(const ObjectNode* node, std::string_view name) {
    if (!node) return nullptr;
    // Only groups can be found here, because the key carries the group bit and all 32 bits must
    // match.
    return WalkChildren(node, name, NodeKey(name, true), 0xffffffffu);
}

ObjectNode* FindNode(const ObjectNode* node, std::string_view path, int mode) {
    if (!node) return nullptr;
    const ObjectNode* at = node;
    size_t pos = 0;
    // Every segment before the last '/' must be a group child; an empty segment, as in "a//b",
    // looks for a group named "".
    for (size_t slash; (slash = FindSlash(path, pos)) != std::string_view::npos; pos = slash + 1) {
        at = FindChild(at, path.substr(pos, slash - pos));
        if (!at) return nullptr;
    }
    std::string_view last = path.substr(pos);
    // h is the leaf key; kFindGroup adds the group bit to it and kFindAny masks that bit off.
    uint32_t h = NodeKey(last, false);
    if (mode == kFindGroup) return WalkChildren(at, last, h | kGroupKeyBit, 0xffffffffu);
    if (mode == kFindAny) return WalkChildren(at, last, h, 0x7fffffffu);

    // Without an index there is nothing to search, so no leaf is found.
    const ChildKeyIndex* index = at->childIndex.get();
    if (!index) return nullptr;
    int lo, hi;
    BucketRange(*index, h, lo, hi);
    // Keys ascend within the index: skip to the first key not below h, then test the equal ones.
    const uint32_t* first = std::lower_bound(index->keys.data() + lo, index->keys.data() + hi, h);
    // Several children may share a key (an equal hash, or a repeated name that CreateChildNode
    // does not refuse), so every equal key is tested by name and the first match in index order
    // wins.
    for (int i = static_cast<int>(first - index->keys.data()); i < hi && index->keys[i] == h; ++i)
        if (index->nodes[i]->name == last) return index->nodes[i];
    return nullptr;
}

ObjectNode* FindNodeByPath(std::string_view path, const ObjectNode* node) {
    if (!node) return nullptr;
    const ObjectNode* at = node;
    size_t pos = 0;
    // Unlike FindNode, the text after the last '/' is not looked up; the result is the group that
    // would hold it, and a path with no '/' yields node itself.
    for (size_t slash; (slash = FindSlash(path, pos)) != std::string_view::npos; pos = slash + 1) {
        std::string_view segment = path.substr(pos, slash - pos);
        at = FindChild(at, segment);
        if (!at) {
            ShowScriptErrorF(kErrorMissingGroup, 1, segment);
            return nullptr;
        }
    }
    return const_cast<ObjectNode*>(at);
}

ObjectNode* NewObjectNode(std::string_view name, bool group, int64_t priority) {
    // This is a plain new, so bad_alloc reaches the caller; CreateChildNode and CreateObjectTrees
    // catch it.
    auto* node = new ObjectNode;
    node->name = name;
    node->key = NodeKey(name, group);
    node->group = group ? 1 : 0;
    node->priority = priority;
    return node;
}

ObjectNode* CreateChildNode(ObjectNode* root, std::string_view path, bool group, int64_t priority) {
    // Tells a default-constructed string_view apart from an empty path; an empty path is accepted
    // and names a child called "" of root.
    if (path.data() == nullptr) {
        ShowError(kErrorNullPath, 1);
        return nullptr;
    }
    ObjectNode* parent = FindNodeByPath(path, root);
    if (!parent) return nullptr;
    size_t slash = FindLastSlash(path);
    std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);

    // A full index is refused like an allocation that failed: nothing is made or linked.
    if (parent->indexedCount >= kMaxChildNodes || parent->childCount >= kMaxChildNodes) {
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    ObjectNode* node = nullptr;
    try {
        // The index is made with the first child, and indexedCount is reset along with it.
        if (!parent->childIndex) {
            parent->childIndex = std::make_unique<ChildKeyIndex>();
            parent->indexedCount = 0;
        }
        node = NewObjectNode(segment, group, priority);
    } catch (const std::bad_alloc&) {
        ShowError(kErrorNoMemory, 1);
        return nullptr;
    }
    // The index is filled first and then the list; UnlinkNode undoes these two steps in the same
    // order.
    InsertChildIndex(parent, node);
    InsertChildByPriority(parent, node, priority);
    return node;
}

bool InsertChildIndex(ObjectNode* parent, ObjectNode* child) {
    if (!parent || !child || !parent->childIndex || parent->indexedCount >= kMaxChildNodes) return false;
    ChildKeyIndex& index = *parent->childIndex;
    const uint32_t k = child->key;
    const uint32_t b = k >> 24;
    int lo, hi;
    BucketRange(index, k, lo, hi);
    // lower_bound puts the new key before any equal keys already in the bucket.
    int at = static_cast<int>(std::lower_bound(index.keys.data() + lo, index.keys.data() + hi, k) -
                              index.keys.data());
    // Every bucket above b now starts one entry later; bucketStart has kKeyBuckets + 1 entries, so
    // t may reach 256.
    for (uint32_t t = b + 1; t <= kKeyBuckets; ++t) ++index.bucketStart[t];
    ++index.bucketCount[b];
    int n = parent->indexedCount;
    // Entries [at, n) move up one slot, copied back to front so none is overwritten; keys and
    // nodes stay paired by position.
    std::copy_backward(index.keys.begin() + at, index.keys.begin() + n, index.keys.begin() + n + 1);
    std::copy_backward(index.nodes.begin() + at, index.nodes.begin() + n, index.nodes.begin() + n + 1);
    index.keys[at] = k;
    index.nodes[at] = child;
    ++parent->indexedCount;
    return true;
}

bool RemoveChildIndex(ObjectNode* parent, ObjectNode* child) {
    if (!parent || !child || !parent->childIndex) return false;
    ChildKeyIndex& index = *parent->childIndex;
    const uint32_t k = child->key;
    const uint32_t b = k >> 24;
    int lo, hi;
    BucketRange(index, k, lo, hi);
    int at = -1;
    // The bucket is scanned linearly, matching both the key and the node pointer, because equal
    // keys can belong to different children.
    for (int i = lo; i < hi; ++i) {
        if (index.keys[i] == k && index.nodes[i] == child) {
            at = i;
            break;
        }
    }
    if (at < 0) return false;
    for (uint32_t t = b + 1; t <= kKeyBuckets; ++t) --index.bucketStart[t];
    --index.bucketCount[b];
    int n = parent->indexedCount;
    std::copy(index.keys.begin() + at + 1, index.keys.begin() + n, index.keys.begin() + at);
    std::copy(index.nodes.begin() + at + 1, index.nodes.begin() + n, index.nodes.begin() + at);
    // The vacated last slot is cleared so that entries past indexedCount hold zero and null.
    index.keys[n - 1] = 0;
    index.nodes[n - 1] = nullptr;
    --parent->indexedCount;
    return true;
}

void InsertChildByPriority(ObjectNode* parent, ObjectNode* child, int64_t priority) {
    if (!parent || !child) return;
    child->parent = parent;
    child->priority = priority;
    ObjectNode* after = parent->firstChild;
    while (after && after->priority <= priority) after = after->nextSibling;
    if (after) {  // insert before the first sibling of higher priority
        child->nextSibling = after;
        child->prevSibling = after->prevSibling;
        if (after->prevSibling)
            after->prevSibling->nextSibling = child;
        else
            parent->firstChild = child;
        after->prevSibling = child;
    } else {  // append
        child->prevSibling = parent->lastChild;
        child->nextSibling = nullptr;
        if (parent->lastChild)
            parent->lastChild->nextSibling = child;
        else
            parent->firstChild = child;
        parent->lastChild = child;
    }
    ++parent->childCount;
}

void UnlinkChildNode(ObjectNode* parent, ObjectNode* child) {
    // The lists are left untouched when child belongs to another parent. firstChild and lastChild
    // are moved only when they point at the child.
    if (!parent || !child || child->parent != parent) return;
    if (child->prevSibling)
        child->prevSibling->nextSibling = child->nextSibling;
    else if (parent->firstChild == child)
        parent->firstChild = child->nextSibling;
    if (child->nextSibling)
        child->nextSibling->prevSibling = child->prevSibling;
    else if (parent->lastChild == child)
        parent->lastChild = child->prevSibling;
    child->prevSibling = nullptr;
    child->nextSibling = nullptr;
    child->parent = nullptr;
    --parent->childCount;
}

ObjectNode* UnlinkNode(ObjectNode* node) {
    if (!node) return nullptr;
    ObjectNode* parent = node->parent;
    if (!parent) return nullptr;
    RemoveChildIndex(parent, node);
    UnlinkChildNode(parent, node);
    return parent;
}

int SetNodePriority(ObjectNode* node, int64_t priority) {
    if (!node || !node->parent) return 0;
    ObjectNode* parent = node->parent;
    // The key index depends only on name and group, so only the list needs re-sorting.
    UnlinkChildNode(parent, node);
    InsertChildByPriority(parent, node, priority);
    return 1;
}

int SwapCgPriorities(ObjectNode* a, ObjectNode* b) {
    if (!a || !b) return 0;
    // Both priorities are read before either node moves.
    int64_t pa = a->priority, pb = b->priority;
    SetNodePriority(a, pb);
    SetNodePriority(b, pa);
    return 1;
}

ObjectNode* GetNthChild(const ObjectNode* node, int64_t n) {
    if (!node) return nullptr;
    ObjectNode* c = node->firstChild;
    // Counting starts at 1, so n = 3 takes two steps.
    for (int64_t i = 1; c && i < n; ++i) c = c->nextSibling;
    return c;
}

void FreeNodeTree(ObjectNode* node) {
    if (!node) return;
    // The node is unlinked first, so its parent's list and index no longer point at it once it is
    // deleted.
    if (node->parent) UnlinkNode(node);
    // Children are freed first; each is detached without touching the parent's index, which goes
    // with the parent.
    ObjectNode* c = node->firstChild;
    while (c) {
        // next is saved before the child is freed. Clearing parent keeps the recursive call from
        // unlinking the child, which would rewrite this list while it is being walked.
        ObjectNode* next = c->nextSibling;
        c->parent = nullptr;
        FreeNodeTree(c);
        c = next;
    }
    // Deleting the node frees its name, index and payload through their owning members.
    delete node;
}

namespace {

ObjectNode* AddFirstChild(ObjectNode* root, const char* name, bool group, int64_t priority) {
    return CreateChildNode(root, name, group, priority);
}

}  // namespace

int CreateObjectTrees() {
    // Any earlier trees are freed first, so a second call does not leak them.
    DestroyObjectTrees();
    try {
        // All four roots are made before any child. On failure, DestroyObjectTrees frees the roots
        // already set and passes over the null ones.
        g_LayerTree.root = NewObjectNode("", false, 0);
        g_TaskTree.root = NewObjectNode("", false, 0);
        g_SoundTree.root = NewObjectNode("", false, 0);
        g_MenuTree.root = NewObjectNode("", false, 0);
    } catch (const std::bad_alloc&) {
        ShowError(kErrorNoMemory, 1);
        DestroyObjectTrees();
        return -1;
    }
    g_LayerTree.currentPath = "W0";
    g_TaskTree.currentPath.clear();
    g_SoundTree.currentPath = "S0";
    g_MenuTree.currentPath = "M0";
    // The && chain stops at the first failed creation, and the trees made so far are then freed.
    // The task tree's empty path makes a group named "" directly under the root.
    bool ok = AddFirstChild(g_LayerTree.root, "W0", true, 1) &&
              AddFirstChild(g_TaskTree.root, "", true, 100) &&
              AddFirstChild(g_TaskTree.root, "SYSTEM", false, 100) &&
              AddFirstChild(g_SoundTree.root, "S0", true, 1) &&
              AddFirstChild(g_MenuTree.root, "M0", true, 0);
    if (!ok) {
        DestroyObjectTrees();
        return -1;
    }
    return 0;
}

void DestroyObjectTrees() {
    // Each root is freed with its whole subtree. FreeNodeTree returns at once on a null root, so a
    // second call frees nothing.
    for (ObjectTree* t : {&g_LayerTree, &g_TaskTree, &g_SoundTree, &g_MenuTree}) {
        FreeNodeTree(t->root);
        t->root = nullptr;
        t->currentPath.clear();
    }
}
