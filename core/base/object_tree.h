// Named object trees: layers, script tasks, sound channels and menu items live in trees of
// ObjectNodes. A node's children are kept twice: in a list ordered by a 64-bit priority (stable for
// equal priorities) and in a key index sorted by a 31-bit name hash plus a group bit, bucketed by the
// key's top byte, so that leaf lookups compare only the keys of one bucket.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

constexpr int kMaxChildNodes = 4096;   // children per node; the key index has exactly this room
constexpr int kKeyBuckets = 256;       // one bucket per value of a key's top byte
constexpr size_t kNodePathBytes = 256; // room of a full path including its terminating NUL
constexpr uint32_t kGroupKeyBit = 0x80000000u;

// Base of every record a tree's owner attaches to a node (layer, task, sound channel, menu item).
// The node owns its payload and destroys it with the node; this module never looks inside.
struct NodePayload {
    virtual ~NodePayload() = default;
};

struct ObjectNode;

// The sorted key index of a node's children, allocated with its first child.
struct ChildKeyIndex {
    std::array<uint32_t, kMaxChildNodes> keys{};        // ascending unsigned
    std::array<ObjectNode*, kMaxChildNodes> nodes{};    // node of each key entry
    std::array<uint16_t, kKeyBuckets + 1> bucketStart{}; // entries whose top byte is below b
    std::array<uint16_t, kKeyBuckets + 1> bucketCount{}; // entries whose top byte equals b
};

struct ObjectNode {
    ObjectNode* firstChild = nullptr;
    ObjectNode* lastChild = nullptr;
    ObjectNode* prevSibling = nullptr;
    ObjectNode* nextSibling = nullptr;
    ObjectNode* parent = nullptr;     // null for a root and for an unlinked node
    std::string name;                 // this node's own path segment; empty for a root
    uint32_t key = 0;                 // 31-bit name hash | kGroupKeyBit for a group
    std::unique_ptr<ChildKeyIndex> childIndex;
    int32_t indexedCount = 0;         // entries in the key index
    int32_t childCount = 0;           // nodes in the child list
    int64_t priority = 0;             // orders the node among its siblings (ascending)
    uint8_t group = 0;                // 1 for a group, 0 for a leaf
    std::unique_ptr<NodePayload> payload;

    ObjectNode() = default;
    ObjectNode(const ObjectNode&) = delete;
    ObjectNode& operator=(const ObjectNode&) = delete;
    ~ObjectNode();  // frees the name, index and payload; children are freed by FreeNodeTree

    int32_t nameLength() const { return static_cast<int32_t>(name.size()); }

    // The payload as its owner's record type (the owner knows what its tree holds).
    template <class T>
    T* payloadAs() const { return static_cast<T*>(payload.get()); }
};

// Key of a name: MurmurHash2 with seed 0, masked to 31 bits, bit 31 set for a group.
uint32_t NodeKey(std::string_view name, bool group);

// Joins a name to the current path and folds "./" and "../" segments into the full path (relative to
// the tree's root). Returns 1 when the result ended with "/" (removed), 0 otherwise, and -1 after
// reporting an error: 100242 for a blank in a segment when spaces are not allowed, and also for a
// joined path that would not fit in kNodePathBytes. On -1 fullPath is left empty.
int ResolveNodePath(std::string_view name, std::string& fullPath, std::string_view currentPath,
                    bool allowSpaces);

enum FindNodeMode : int {
    kFindLeaf = 0,   // the last segment is a leaf, found through the key index
    kFindGroup = 1,  // the last segment is a group, found by walking the child list
    kFindAny = 2,    // either, found by walking the child list
};

// The node at the "/"-separated path below node, or null; every segment but the last is a group.
ObjectNode* FindNode(const ObjectNode* node, std::string_view path, int mode);
// The group child named name, or null.
ObjectNode* FindChild(const ObjectNode* node, std::string_view name);
// The node that is to be the parent of the path's last segment; reports 100230 (fatal, with the
// missing segment) and returns null when a group on the way is missing.
ObjectNode* FindNodeByPath(std::string_view path, const ObjectNode* node);

// Creates the node named by the path's last segment below the node FindNodeByPath finds. Does not
// look for a sibling of the same name (callers look it up first). Null after an error: 900020 for a
// null path, 100230 for a missing group, 100010 when memory runs out or the parent already has
// kMaxChildNodes children (nothing is linked then).
ObjectNode* CreateChildNode(ObjectNode* root, std::string_view path, bool group, int64_t priority);

// Key index upkeep. Insert returns false (and changes nothing) when the index is missing or full.
bool InsertChildIndex(ObjectNode* parent, ObjectNode* child);
bool RemoveChildIndex(ObjectNode* parent, ObjectNode* child);

// Child list upkeep. Insert places a child that is in no list after every sibling of lower or equal
// priority and sets its parent and priority; Unlink takes it out of the list and clears its parent.
void InsertChildByPriority(ObjectNode* parent, ObjectNode* child, int64_t priority);
void UnlinkChildNode(ObjectNode* parent, ObjectNode* child);

// Removes the node from its parent's key index and child list and returns the parent (null for a
// null node). Frees nothing: the caller now owns the node (FreeNodeTree).
ObjectNode* UnlinkNode(ObjectNode* node);
// Re-inserts the node among its siblings with a new priority; 1, or 0 for a null or parentless node.
int SetNodePriority(ObjectNode* node, int64_t priority);
// Exchanges two nodes' priorities and re-sorts both; 1, or 0 when either is null.
int SwapCgPriorities(ObjectNode* a, ObjectNode* b);
// The n-th child (1-based) in list order; n <= 1 gives the first; null when the list is shorter.
ObjectNode* GetNthChild(const ObjectNode* node, int64_t n);

// A fresh unlinked node (used for roots; CreateChildNode makes the others).
ObjectNode* NewObjectNode(std::string_view name, bool group, int64_t priority);
// Frees a node with its whole subtree, names, indexes and payloads; unlinks it first when needed.
void FreeNodeTree(ObjectNode* node);

// The four trees. Each has a root without a name and a current path against which scripts' names
// are resolved.
struct ObjectTree {
    ObjectNode* root = nullptr;
    std::string currentPath;  // at most kNodePathBytes - 1 bytes
};

extern ObjectTree g_LayerTree;  // group "W0" (priority 1); current path "W0"
extern ObjectTree g_TaskTree;   // group "" and task "SYSTEM" (priority 100 each); current path ""
extern ObjectTree g_SoundTree;  // group "S0" (priority 1); current path "S0"
extern ObjectTree g_MenuTree;   // group "M0" (priority 0); current path "M0"

// Creates the roots and first children of the four trees with their current paths (payloads are
// attached by the trees' owners). Returns 0, or -1 after an error (what was made is freed).
// Any trees left from an earlier run are destroyed first.
int CreateObjectTrees();
// Frees every node of the four trees with their payloads; safe to call when they do not exist.
void DestroyObjectTrees();
