// A temporary folder as drive C: for the host DOS layer's tests, with the
// layer put back to its start state around each test.
#ifndef TOVREN_TESTS_UNIT_HOST_FIXTURE_H
#define TOVREN_TESTS_UNIT_HOST_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/files/drives.h"
#include "platform/host/files/handles.h"
#include "platform/host/files/owned_files.h"
#include "platform/host/startup.h"
#include "platform/host/testing.h"
#include "platform/services.h"
#include "tests/support/host_reset.h"
#include "tests/support/syscall_faults.h"
#include "tests/unit/support.h"

class HostFolder : public ::testing::Test {
protected:
    testsupport::TempFolder folder;
    const std::string root = folder.path();

    void SetUp() override {
        ASSERT_FALSE(root.empty());
        HostResetForTests();
        HostMapDrives(root.c_str(), (root + "/SETUP.EXE").c_str());
    }

    void TearDown() override { HostResetForTests(); }

    std::string Host(const std::string& relative) const { return root + "/" + relative; }

    void MakeFile(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
        std::string path = Host(relative);
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }

    void MakeDir(const std::string& relative) { ASSERT_EQ(mkdir(Host(relative).c_str(), 0755), 0); }

    std::string Contents(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    bool Exists(const std::string& relative) const {
        struct stat info;
        return lstat(Host(relative).c_str(), &info) == 0;
    }

    // How many descriptors the process holds (the listing's own among
    // them, so compare counts, not absolute numbers).
    static int OpenDescriptors() {
        int count = 0;
        if (DIR* list = opendir("/proc/self/fd")) {
            while (readdir(list)) ++count;
            closedir(list);
        }
        return count;
    }
};

#endif
