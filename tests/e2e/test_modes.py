"""What the installed TOVREN.COM carries besides its bytes: a new one the
mode the umask allows (never less than the owner's read and write), a
replaced one what the user had set on the old one (owner, group, mode,
user attributes, access list) but never more than the old one granted,
and neither leaves a temporary file behind, whatever the umask."""

import itertools
import os
import stat
import struct
import sys
import unittest

import filesystems
from harness import ProgramTest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import needs  # noqa: E402

UMASKS = (0o000, 0o022, 0o077, 0o222, 0o277, 0o777)
OLD_MODE = 0o640

# The POSIX access list as the kernel keeps it in system.posix_acl_access:
# a version word, then (tag, permissions, id) entries in tag and id order.
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
NO_ID = 0xFFFFFFFF
NOBODY = 65534
NOGROUP = 65534
DAEMON_USER = DAEMON_GROUP = 1
ACCESS_LIST = "system.posix_acl_access"
DEFAULT_LIST = "system.posix_acl_default"


def access_list(entries):
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)


def access_list_of(path):
    """The access list the kernel keeps for `path`, None where it has none."""
    try:
        return os.getxattr(path, ACCESS_LIST)
    except OSError:
        return None


# An access list on the old file: read for the user daemon and read and
# write for the group daemon, besides the mode's classes.
OLD_LIST = access_list([(ACL_USER_OBJ, 6, NO_ID), (ACL_USER, 4, DAEMON_USER), (ACL_GROUP_OBJ, 4, NO_ID),
                        (ACL_GROUP, 6, DAEMON_GROUP), (ACL_MASK, 6, NO_ID), (ACL_OTHER, 0, NO_ID)])
# A folder's default list that gives the user and the group daemon all
# there is on whatever is made in it.
FOLDER_DEFAULT = access_list([(ACL_USER_OBJ, 7, NO_ID), (ACL_USER, 7, DAEMON_USER), (ACL_GROUP_OBJ, 5, NO_ID),
                              (ACL_GROUP, 7, DAEMON_GROUP), (ACL_MASK, 7, NO_ID), (ACL_OTHER, 4, NO_ID)])
# Who runs the copy, and whose the old file is: root replacing another
# user's file, a user replacing their own, and a user replacing root's
# file, whose copy can only be the user's own.
RUNNERS = (("root", None, (NOBODY, DAEMON_GROUP)),
           ("user, own file", (NOBODY, NOGROUP), (NOBODY, NOGROUP)),
           ("user, root's file", (NOBODY, NOGROUP), (0, 0)))
OLD_MODES = (0o640, 0o4750, 0o2770, 0o7755)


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

    @unittest.skipUnless(os.geteuid() == 0, needs.CAPABILITY + "root, to set owners and run as another user")
    def test_a_replaced_driver_never_grants_more_than_the_old_one(self):
        # What cp -p keeps is kept: the owner, the group, the permission
        # bits but the set-user-ID, set-group-ID and sticky ones, and
        # exactly the old access list, none where the old file had none
        # whatever the folder's default list.  Where the user cannot give
        # the copy the old owner, it is the user's own with the user's group.
        disk = filesystems.ext4(self)
        os.chmod(self.work, 0o755)
        cases = itertools.product(RUNNERS, OLD_MODES, (None, OLD_LIST), (None, FOLDER_DEFAULT))
        for number, ((who, runner, owner), mode, old_list, folder_default) in enumerate(cases):
            with self.subTest(runner=who, mode="%04o" % mode, old_list=old_list is not None,
                              folder_default=folder_default is not None):
                folder = os.path.join(disk, "case%d" % number)
                os.mkdir(folder)
                os.chown(folder, *(runner or (0, 0)))
                if folder_default is not None:
                    os.setxattr(folder, DEFAULT_LIST, folder_default)
                new = self.add_driver("NEW.COM", b"The new driver", folder=folder)
                os.chmod(new, 0o644)
                old = self.add_driver("TOVREN.COM", b"The old driver", folder=folder)
                os.chown(old, *owner)
                if old_list is not None:
                    os.setxattr(old, ACCESS_LIST, old_list)
                elif access_list_of(old) is not None:
                    os.removexattr(old, ACCESS_LIST)
                os.chmod(old, mode)
                before, kept_list = os.stat(old), access_list_of(old)
                self.assertEqual(stat.S_IMODE(before.st_mode), mode)
                self.assertEqual(kept_list is None, old_list is None)

                status, out, err = self.command("--install", "NEW.COM", "--dir", folder, user=runner)
                self.assertEqual((status, out, err), (0, b"", b""))
                installed = os.path.join(folder, "TOVREN.COM")
                after = os.stat(installed)
                self.assertNotEqual(after.st_ino, before.st_ino)
                self.assertEqual(stat.S_IMODE(after.st_mode) & 0o7000, 0, "a privilege bit carried")
                if runner is not None and owner != runner:
                    self.assertEqual((after.st_uid, after.st_gid), runner)
                    continue
                self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
                self.assertEqual("%04o" % stat.S_IMODE(after.st_mode), "%04o" % (mode & 0o777))
                self.assertEqual(access_list_of(installed), kept_list)

    def read_in(self, folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
