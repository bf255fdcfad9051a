"""What the installed TOVREN.COM carries besides its bytes: a new one the
mode the umask allows (never less than the owner's read and write), a
replaced one what the user had set on the old one (owner, group, mode,
user attributes, access list), and neither leaves a temporary file
behind, whatever the umask."""

import os
import stat
import struct
import unittest

import filesystems
from harness import ProgramTest

UMASKS = (0o000, 0o022, 0o077, 0o222, 0o277, 0o777)
OLD_MODE = 0o640

# The POSIX access list as the kernel keeps it in system.posix_acl_access:
# a version word, then (tag, permissions, id) entries in tag and id order.
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
NO_ID = 0xFFFFFFFF
NOBODY = 65534
DAEMON_GROUP = 1


def access_list(entries):
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def temporary_files(folder):
    return sorted(n for n in os.listdir(folder) if n.upper().startswith("TOVREN.$"))


class Modes(ProgramTest):

    def setUp(self):
        super().setUp()
        self.add_driver("NEW.COM", b"The new driver")

    def test_every_umask_installs_with_its_mode(self):
        for umask in UMASKS:
            for replace in (False, True):
                with self.subTest(umask="%04o" % umask, replace=replace):
                    if os.path.exists(self.path("TOVREN.COM")):
                        os.remove(self.path("TOVREN.COM"))
                    if replace:
                        self.add_driver("TOVREN.COM", b"The old driver")
                        os.chmod(self.path("TOVREN.COM"), OLD_MODE)
                    status, out, err = self.command("--install", "NEW.COM", umask=umask)
                    self.assertEqual((status, out, err), (0, b"", b""))
                    self.assertEqual(self.read("TOVREN.COM"), self.read("NEW.COM"))
                    self.assertEqual(temporary_files(self.folder), [])
                    wanted = OLD_MODE if replace else (0o666 & ~umask) | 0o600
                    mode = stat.S_IMODE(os.stat(self.path("TOVREN.COM")).st_mode)
                    self.assertEqual("%04o" % mode, "%04o" % wanted)

    def test_the_interactive_run_under_a_umask_without_owner_write(self):
        # The same copy without --install: keys from a file, Enter on the
        # only driver.
        old_mask = os.umask(0o277)
        try:
            status, out = self.run_headless(b"\r")
        finally:
            os.umask(old_mask)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(self.read("TOVREN.COM"), self.read("NEW.COM"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("TOVREN.COM")).st_mode), 0o600)
        self.assertEqual(temporary_files(self.folder), [])

    def test_a_replaced_driver_keeps_what_the_user_set(self):
        disk = filesystems.ext4(self)
        self.add_driver("NEW.COM", b"The new driver", folder=disk)
        old = self.add_driver("TOVREN.COM", b"The old driver", folder=disk)
        os.chown(old, NOBODY, DAEMON_GROUP)
        os.chmod(old, OLD_MODE)
        os.setxattr(old, "user.tovren.note", b"set by the user")
        os.setxattr(old, "user.empty", b"")
        # Read and write for the user daemon besides the owner: the access
        # list's mask shows as the group bits of the mode (0660).
        acl = access_list([(ACL_USER_OBJ, 6, NO_ID), (ACL_USER, 6, 1), (ACL_GROUP_OBJ, 4, NO_ID),
                           (ACL_MASK, 6, NO_ID), (ACL_OTHER, 0, NO_ID)])
        os.setxattr(old, "system.posix_acl_access", acl)
        # Attributes the user cannot set are not the user's to keep.
        os.setxattr(old, "trusted.tovren", b"not carried")
        os.setxattr(old, "security.tovren", b"not carried")
        before = os.stat(old)
        self.assertEqual(stat.S_IMODE(before.st_mode), 0o660)

        status, out, err = self.command("--install", "NEW.COM", "--dir", disk)
        self.assertEqual((status, out, err), (0, b"", b""))
        installed = os.path.join(disk, "TOVREN.COM")
        with open(installed, "rb") as f:
            self.assertEqual(f.read(), self.read_in(disk, "NEW.COM"))
        after = os.stat(installed)
        self.assertNotEqual(after.st_ino, before.st_ino, "the old file was written over in place")
        self.assertEqual(("%04o" % stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                         ("%04o" % stat.S_IMODE(before.st_mode), NOBODY, DAEMON_GROUP))
        self.assertEqual(os.getxattr(installed, "user.tovren.note"), b"set by the user")
        self.assertEqual(os.getxattr(installed, "user.empty"), b"")
        self.assertEqual(os.getxattr(installed, "system.posix_acl_access"), acl)
        names = os.listxattr(installed)
        self.assertNotIn("trusted.tovren", names)
        self.assertNotIn("security.tovren", names)
        self.assertEqual(temporary_files(disk), [])

    def read_in(self, folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
