// A text that grows as it is appended to, in memory from malloc, for the
// host program's paths and messages, which have no length DOS would bound
// (a folder given on the command line, a path found through the system).
// The program links no C++ library, so this stands where a string class
// would.  Memory that cannot be had leaves the text as far as it got, and
// says so (Complete).
#ifndef TOVREN_PLATFORM_HOST_TEXT_BUFFER_H
#define TOVREN_PLATFORM_HOST_TEXT_BUFFER_H

#include <stdlib.h>
#include <string.h>

class HostText {
public:
    HostText() = default;
    explicit HostText(const char* text) { Append(text); }
    ~HostText() { free(bytes_); }
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;

    const char* Text() const { return bytes_ ? bytes_ : ""; }
    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    // False once an append could not get the memory it needed.
    bool Complete() const { return complete_; }

    HostText& Append(const char* text, size_t count) {
        if (!Reserve(length_ + count)) return *this;
        memcpy(bytes_ + length_, text, count);
        length_ += count;
        bytes_[length_] = 0;
        return *this;
    }
    HostText& Append(const char* text) { return Append(text, strlen(text)); }
    HostText& Append(char c) { return Append(&c, 1); }
    HostText& Assign(const char* text) {
        Clear();
        return Append(text);
    }
    void Clear() {
        length_ = 0;
        complete_ = true;
        if (bytes_) bytes_[0] = 0;
    }
    // Gives the memory back; the text is "" again.
    void Release() {
        free(bytes_);
        bytes_ = nullptr;
        length_ = capacity_ = 0;
        complete_ = true;
    }
    // Cuts the text to its first `count` bytes.
    void Cut(size_t count) {
        if (count < length_) {
            length_ = count;
            bytes_[length_] = 0;
        }
    }

private:
    bool Reserve(size_t length) {
        if (length < capacity_) return true;
        size_t capacity = capacity_ ? capacity_ : 64;
        while (capacity <= length) capacity *= 2;
        // A new block rather than realloc: the catalogue's growth of its
        // list is what a failing realloc stands for in the tests.
        char* grown = static_cast<char*>(malloc(capacity));
        if (grown == nullptr) {
            complete_ = false;
            return false;
        }
        if (bytes_ != nullptr) memcpy(grown, bytes_, length_ + 1);
        free(bytes_);
        bytes_ = grown;
        capacity_ = capacity;
        return true;
    }

    char* bytes_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool complete_ = true;
};

#endif
