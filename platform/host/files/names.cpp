// 8.3 names and wildcard fields.
#include "platform/host/files/names.h"

#include "base/text.h"
#include "platform/host/files/bounded_text.h"

#include <stdlib.h>
#include <string.h>


namespace {

// Spreads a name or pattern over the two fields of DOS's search record, in
// one pass: the name field up to the first dot, the extension after it.
void FillFields(const char* text, char fields[11]) {
    memset(fields, ' ', 11);
    const char* c = text;
    int at = 0;
    for (; *c && *c != '.'; ++c) {
        if (at == 8) continue;
        if (*c == '*') {
            while (at < 8) fields[at++] = '?';
        } else {
            fields[at++] = UpperCase(*c);
        }
    }
    if (*c != '.') return;
    at = 8;
    for (++c; *c && at < 11; ++c) {
        if (*c == '*') {
            while (at < 11) fields[at++] = '?';
            break;
        }
        fields[at++] = UpperCase(*c);
    }
}

}  // namespace

namespace {

// The characters DOS allows in a name, by byte: every name of a folder's
// read goes through here.
struct NameChars {
    bool allowed[256];
    constexpr NameChars() : allowed() {
        for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = allowed[c - 'A' + 'a'] = true;
        for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
        for (const char* c = "!#$%&'()-@^_`{}~"; *c; ++c) allowed[static_cast<unsigned char>(*c)] = true;
    }
};
constexpr NameChars nameChars;

}  // namespace

bool HostIsNameChar(char c) { return nameChars.allowed[static_cast<unsigned char>(c)]; }

namespace {

// Whether `name` is a short name, with its upper-case form into `out` (13
// bytes) when it is: one pass over it.
bool UpperShortName(const char* name, char* out) {
    int at = 0;
    while (at < 9 && HostIsNameChar(name[at])) {
        out[at] = UpperCase(name[at]);
        ++at;
    }
    if (at < 1 || at > 8) return false;
    if (name[at] == 0) {
        out[at] = 0;
        return true;
    }
    if (name[at] != '.') return false;
    out[at] = '.';
    int extension = at + 1;
    int end = extension;
    while (end < extension + 4 && HostIsNameChar(name[end])) {
        out[end] = UpperCase(name[end]);
        ++end;
    }
    if (end == extension || end - extension > 3 || name[end] != 0) return false;
    out[end] = 0;
    return true;
}

}  // namespace

bool HostIsShortName(const char* name) {
    char upper[13];
    return UpperShortName(name, upper);
}

bool HostUpperShortName(const char* name, char (&out)[13]) { return UpperShortName(name, out); }

bool HostUpperName(const char* name, char* out, size_t size) {
    if (!HostCopyText(out, size, name)) return false;
    for (; *out; ++out) *out = UpperCase(*out);
    return true;
}

bool HostSameName(const char* a, const char* b) { return SameTextFolded(a, b); }

void HostMakePattern(const char* pattern, NamePattern* out) { FillFields(pattern, out->fields); }

bool HostPatternMatches(const NamePattern& pattern, const char* name) {
    char fields[11];
    FillFields(name, fields);
    for (int i = 0; i < 11; ++i) {
        if (pattern.fields[i] != '?' && pattern.fields[i] != fields[i]) return false;
    }
    return true;
}

// ------------------------------------------------------------ name maps

namespace {

unsigned HashOf(const char* upper) {
    unsigned hash = 2166136261u;
    for (; *upper; ++upper) hash = (hash ^ static_cast<unsigned char>(*upper)) * 16777619u;
    return hash;
}

int BucketOf(const NameMap* map, const char* upper) {
    return static_cast<int>(HashOf(upper) & static_cast<unsigned>(map->bucketCount - 1));
}

// The live entry DOS sees for an upper-case name in its bucket, or -1.
int SeenIndexIn(const NameMap* map, int bucket, const char* upper) {
    for (int at = map->buckets[bucket]; at >= 0; at = map->entries[at].next) {
        const NameMapEntry& entry = map->entries[at];
        if (entry.live && entry.seen && strcmp(entry.upper, upper) == 0) return at;
    }
    return -1;
}

int SeenIndex(const NameMap* map, const char* upper) { return SeenIndexIn(map, BucketOf(map, upper), upper); }

bool Rehash(NameMap* map, int bucketCount) {
    int* buckets = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(bucketCount)));
    if (buckets == nullptr) return false;
    for (int i = 0; i < bucketCount; ++i) buckets[i] = -1;
    free(map->buckets);
    map->buckets = buckets;
    map->bucketCount = bucketCount;
    for (int i = 0; i < map->count; ++i) {
        int bucket = BucketOf(map, map->entries[i].upper);
        map->entries[i].next = buckets[bucket];
        buckets[bucket] = i;
    }
    return true;
}

}  // namespace

NameMap* HostNewNameMap() {
    NameMap* map = static_cast<NameMap*>(calloc(1, sizeof(NameMap)));
    if (map == nullptr) return nullptr;
    map->references = 1;
    if (!Rehash(map, 64)) {
        free(map);
        return nullptr;
    }
    return map;
}

void HostHoldNameMap(NameMap* map) { ++map->references; }

void HostReleaseNameMap(NameMap* map) {
    if (map == nullptr || --map->references > 0) return;
    free(map->entries);
    free(map->buckets);
    free(map);
}

bool HostNameMapAdd(NameMap* map, const char* hostName, unsigned char type) {
    char upper[13];
    if (!UpperShortName(hostName, upper)) return true;
    if (map->count == map->capacity) {
        int capacity = map->capacity ? map->capacity * 2 : 256;
        NameMapEntry* grown =
            static_cast<NameMapEntry*>(malloc(sizeof(NameMapEntry) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return false;
        if (map->count) memcpy(grown, map->entries, sizeof(NameMapEntry) * static_cast<size_t>(map->count));
        free(map->entries);
        map->entries = grown;
        map->capacity = capacity;
    }
    if (map->count >= map->bucketCount && !Rehash(map, map->bucketCount * 4)) return false;
    NameMapEntry& entry = map->entries[map->count];
    memcpy(entry.upper, upper, sizeof upper);
    memcpy(entry.host, hostName, strlen(upper) + 1);
    entry.type = type;
    entry.live = true;
    int bucket = BucketOf(map, entry.upper);
    int seen = SeenIndexIn(map, bucket, entry.upper);
    entry.seen = seen < 0;
    if (seen >= 0 && strcmp(entry.host, entry.upper) == 0) {
        // The upper-case spelling is the one DOS sees.
        map->entries[seen].seen = false;
        entry.seen = true;
    }
    entry.next = map->buckets[bucket];
    map->buckets[bucket] = map->count++;
    return true;
}

void HostNameMapRemove(NameMap* map, const char* hostName) {
    char upper[13];
    if (!UpperShortName(hostName, upper)) return;
    int removed = -1;
    for (int at = map->buckets[BucketOf(map, upper)]; at >= 0; at = map->entries[at].next) {
        NameMapEntry& entry = map->entries[at];
        if (entry.live && strcmp(entry.host, hostName) == 0) {
            entry.live = false;
            if (entry.seen) removed = at;
            entry.seen = false;
            break;
        }
    }
    if (removed < 0) return;
    // Another spelling of the same DOS name takes its place: the upper-case
    // one, else the first in the directory's order.
    int next = -1;
    for (int at = map->buckets[BucketOf(map, upper)]; at >= 0; at = map->entries[at].next) {
        const NameMapEntry& entry = map->entries[at];
        if (!entry.live || strcmp(entry.upper, upper) != 0) continue;
        if (strcmp(entry.host, entry.upper) == 0 || next < 0 || at < next) next = at;
        if (strcmp(entry.host, entry.upper) == 0) break;
    }
    if (next >= 0) map->entries[next].seen = true;
}

const NameMapEntry* HostNameMapFind(const NameMap* map, const char* name) {
    char upper[13];
    if (!UpperShortName(name, upper)) return nullptr;
    int at = SeenIndex(map, upper);
    return at < 0 ? nullptr : &map->entries[at];
}

void HostNameStem(const char* upper, char (&out)[9]) {
    int at = 0;
    while (at < 8 && upper[at] != 0 && upper[at] != '.') {
        out[at] = upper[at];
        ++at;
    }
    out[at] = 0;
}

bool HostNameMapCovers(const NameMap* map, const char* stem) {
    for (int i = 0; i < map->stemCount; ++i) {
        if (map->stems[i][0] == 0 || strcmp(map->stems[i], stem) == 0) return true;
    }
    return false;
}

bool HostNameMapCover(NameMap* map, const char* stem) {
    if (HostNameMapCovers(map, stem)) return true;
    if (map->stemCount == NameMapStems || !HostCopyText(map->stems[map->stemCount], stem)) return false;
    ++map->stemCount;
    return true;
}

// ------------------------------------------------------------- name sets

// A DOS name's two fields, blank-padded, read as the 11 digits of a number
// in base 53 (the blank and the 52 characters DOS allows in an upper-case
// name): one number per name, and never 0, since a name has at least one
// character.  53 to the 11th is below 2 to the 64th.
namespace {

struct NameDigits {
    uint8_t digit[256];
    constexpr NameDigits() : digit() {
        uint8_t next = 1;
        for (int c = 'A'; c <= 'Z'; ++c) digit[c] = next++;
        for (int c = '0'; c <= '9'; ++c) digit[c] = next++;
        for (const char* c = "!#$%&'()-@^_`{}~"; *c; ++c) digit[static_cast<unsigned char>(*c)] = next++;
    }
};
constexpr NameDigits nameDigits;

uint64_t NameKey(const char* upper) {
    char fields[11];
    FillFields(upper, fields);
    uint64_t key = 0;
    for (int i = 0; i < 11; ++i) key = key * 53 + nameDigits.digit[static_cast<unsigned char>(fields[i])];
    return key;
}

// A mix of the key's bits (a bijection, so two names never share a hash):
// the top bits pick the block, the low ones the slot in it.
uint64_t Mixed(uint64_t key) {
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    key ^= key >> 31;
    return key;
}

const int BlockSlots = 255;
const int BlockFull = BlockSlots * 7 / 8;
const int DepthLimit = 30;

}  // namespace

// A block of the set: its keys by open addressing; `depth` leading bits of
// the hash are the same for all of them.
struct NameSetBlock {
    int32_t depth;
    int32_t count;
    uint64_t slot[BlockSlots];
};

namespace {

int SlotOf(uint64_t hash) { return static_cast<int>(((hash & 0xFFFFFFFFu) * BlockSlots) >> 32); }

size_t DirectoryIndex(const NameSet& set, uint64_t hash) {
    return set.depth == 0 ? 0 : static_cast<size_t>(hash >> (64 - set.depth));
}

// Where `key` is in the block, or the free slot where it would go.
int Probe(const NameSetBlock* block, uint64_t key, uint64_t hash) {
    int at = SlotOf(hash);
    while (block->slot[at] != 0 && block->slot[at] != key) at = at + 1 == BlockSlots ? 0 : at + 1;
    return at;
}

void PutInBlock(NameSetBlock* block, uint64_t key, uint64_t hash) {
    int at = Probe(block, key, hash);
    if (block->slot[at] == 0) {
        block->slot[at] = key;
        ++block->count;
    }
}

NameSetBlock* NewBlock(int depth) {
    NameSetBlock* block = static_cast<NameSetBlock*>(calloc(1, sizeof(NameSetBlock)));
    if (block != nullptr) block->depth = depth;
    return block;
}

// Splits the full block that `hash` leads to in two by its next bit; false
// when memory is short (the set is then as it was).
bool Split(NameSet* set, uint64_t hash) {
    NameSetBlock* block = set->directory[DirectoryIndex(*set, hash)];
    if (block->depth == DepthLimit) return false;
    if (block->depth == set->depth) {
        size_t size = static_cast<size_t>(1) << set->depth;
        NameSetBlock** grown = static_cast<NameSetBlock**>(malloc(sizeof(NameSetBlock*) * size * 2));
        if (grown == nullptr) return false;
        for (size_t i = 0; i < size * 2; ++i) grown[i] = set->directory[i >> 1];
        free(set->directory);
        set->directory = grown;
        ++set->depth;
    }
    NameSetBlock* other = NewBlock(block->depth + 1);
    if (other == nullptr) return false;
    int bit = 63 - block->depth;
    ++block->depth;
    // The directory's slots for the keys with the bit set go to the new block.
    size_t size = static_cast<size_t>(1) << set->depth;
    for (size_t i = 0; i < size; ++i) {
        if (set->directory[i] == block && ((i >> (set->depth - block->depth)) & 1) != 0) set->directory[i] = other;
    }
    uint64_t keys[BlockSlots];
    memcpy(keys, block->slot, sizeof keys);
    memset(block->slot, 0, sizeof block->slot);
    block->count = 0;
    for (uint64_t key : keys) {
        if (key == 0) continue;
        uint64_t mixed = Mixed(key);
        PutInBlock(((mixed >> bit) & 1) != 0 ? other : block, key, mixed);
    }
    return true;
}

}  // namespace

bool HostNameSetHas(const NameSet& set, const char* upper) {
    if (set.directory == nullptr) return false;
    uint64_t key = NameKey(upper);
    uint64_t hash = Mixed(key);
    const NameSetBlock* block = set.directory[DirectoryIndex(set, hash)];
    return block->slot[Probe(block, key, hash)] == key;
}

bool HostNameSetAdd(NameSet* set, const char* upper) {
    if (set->directory == nullptr) {
        NameSetBlock** directory = static_cast<NameSetBlock**>(malloc(sizeof(NameSetBlock*)));
        NameSetBlock* block = NewBlock(0);
        if (directory == nullptr || block == nullptr) {
            free(directory);
            free(block);
            return false;
        }
        directory[0] = block;
        set->directory = directory;
        set->depth = 0;
    }
    uint64_t key = NameKey(upper);
    uint64_t hash = Mixed(key);
    for (;;) {
        NameSetBlock* block = set->directory[DirectoryIndex(*set, hash)];
        int at = Probe(block, key, hash);
        if (block->slot[at] == key) return true;
        if (block->count < BlockFull) {
            block->slot[at] = key;
            ++block->count;
            return true;
        }
        if (!Split(set, hash)) return false;
    }
}

void HostFreeNameSet(NameSet* set) {
    if (set->directory != nullptr) {
        size_t size = static_cast<size_t>(1) << set->depth;
        // A block appears in a run of neighbouring slots: freed at the first.
        for (size_t i = 0; i < size; ++i) {
            if (i == 0 || set->directory[i] != set->directory[i - 1]) free(set->directory[i]);
        }
        free(set->directory);
    }
    *set = HostEmptyNameSet();
}

size_t HostNameSetBytes(const NameSet& set) {
    if (set.directory == nullptr) return 0;
    size_t size = static_cast<size_t>(1) << set.depth;
    size_t bytes = sizeof(NameSetBlock*) * size;
    for (size_t i = 0; i < size; ++i) {
        if (i == 0 || set.directory[i] != set.directory[i - 1]) bytes += sizeof(NameSetBlock);
    }
    return bytes;
}
