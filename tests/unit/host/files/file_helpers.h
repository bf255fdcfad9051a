// Small steps the tests of the DOS file-system emulation share: a whole
// handle read, a write that must go through whole, a search's names.
#ifndef TOVREN_TESTS_UNIT_HOST_FILES_FILE_HELPERS_H
#define TOVREN_TESTS_UNIT_HOST_FILES_FILE_HELPERS_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/host/files/search.h"
#include "platform/services.h"

inline std::string ReadAll(FileHandle handle) {
    std::string out;
    uint8_t buffer[7];
    for (;;) {
        int32_t got = ReadHandle(handle, buffer, sizeof buffer);
        if (got <= 0) return out;
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
}

inline void Write(FileHandle handle, const std::string& bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    ASSERT_EQ(WriteHandle(handle, copy.data(), static_cast<uint16_t>(copy.size())),
              static_cast<int32_t>(copy.size()));
}

inline std::vector<std::string> SearchAll(const char* pattern, uint8_t attributes = 0) {
    std::vector<std::string> names;
    MatchRecord record;
    for (int found = SearchFirstMatch(pattern, attributes, &record); found == 0;
         found = SearchNextMatch(&record))
        names.push_back(record.name);
    return names;
}

#endif
