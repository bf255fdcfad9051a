"""A small Linux machine in qemu whose data disks log every write: Debian's
own kernel (its package's files, which scripts/install-deps fetches and
unpacks without installing them), a busybox initramfs made here with the
modules the file systems and the virtio disk need, and the project's
statically linked program.  Each data disk goes through qemu's
blklogwrites driver, which records every write, flush and FUA of the guest
in the dm-log-writes format (writelog.py reads it).

The guest runs one job, given on the kernel's command line: for each data
disk, in turn, it mounts it, marks the log (a direct write to the disk's
last sector, which lies beyond the file system), runs the program, marks
the log again, and then unmounts the disk or leaves it as it is; at the
end it waits for the kernel's writeback (made short) and powers off
without unmounting.  The console says what each step returned.
"""

import glob
import gzip
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import machines  # noqa: E402
import needs  # noqa: E402

SOURCE = os.environ.get("TOVREN_SOURCE") or os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("TOVREN_BUILD") or os.path.join(SOURCE, "build")

# The last sector of every data disk, beyond its file system, takes the
# marks; the file systems are made this much smaller than their disks.
MARK_SPACE = 64 * 1024
SECTOR = 512

# Modules the guest loads, with their dependencies (kmod's modprobe finds
# those in the unpacked package).
MODULES = ["virtio_pci", "virtio_blk", "ext4", "xfs", "btrfs", "vfat", "nls_cp437", "nls_utf8",
           "nls_iso8859-1", "nls_ascii", "crc32c_generic"]

# The guest's /init.  Job words on the kernel's command line:
#   tovren.disks=N                 data disks /dev/vda ...
#   tovren.fs=TYPE tovren.opts=O   how each is mounted
#   tovren.steps=S1,S2,...         one step per disk: install | control,
#                                  then -umount or -cut
#   tovren.driver=NAME             the driver installed
INIT = r"""#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /mnt /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox --install -s /bin
export PATH=/bin
for m in $(cat /modules.order); do insmod /modules/$m 2>/dev/null; done
for word in $(cat /proc/cmdline); do
  case "$word" in tovren.*=*) k=${word%%=*}; eval "${k#tovren.}='${word#*=}'";; esac
done
echo 50 > /proc/sys/vm/dirty_writeback_centisecs
echo 100 > /proc/sys/vm/dirty_expire_centisecs
n=0
for step in $(echo "$steps" | tr , ' '); do
  disk=/dev/vd$(echo abcdefghijklmnop | cut -c$((n + 1)))
  dir=/mnt/$n
  mkdir -p $dir
  if ! mount -t $fs -o $opts $disk $dir; then echo "TOVREN disk $n mount failed: $(dmesg | tail -3 | tr "\n" " ")"; n=$((n + 1)); continue; fi
  /mark $disk before
  case "$step" in
    install-*) /tovren-setup --install $driver --dir $dir/sound </dev/null >/tmp/out 2>&1; status=$?;;
    control-*) dd if=$dir/sound/$driver of=$dir/sound/TOVREN.COM bs=4096 conv=notrunc 2>/dev/null && sync; status=$?;;
  esac
  /mark $disk after
  echo "TOVREN disk $n status $status: $(cat /tmp/out 2>/dev/null | tr '\n' ' ')"
  rm -f /tmp/out
  case "$step" in *-umount) umount $dir && echo "TOVREN disk $n unmounted";; esac
  n=$((n + 1))
done
[ -n "$steps" ] && sleep 3
echo "TOVREN done"
poweroff -f
"""


def cache_folder():
    """Where scripts/install-deps leaves the kernel's files."""
    return needs.cache_folder("TOVREN_POWERCUT_CACHE", "tovren-powercut")


def kernel():
    """(vmlinuz, modules folder, version) of the unpacked kernel package;
    skips without it."""
    found = sorted(glob.glob(os.path.join(cache_folder(), "linux-image-*", "boot", "vmlinuz-*")))
    if not found:
        raise needs.tool_skip("Debian's kernel for the power-cut guest, unpacked in " + cache_folder(),
                              "linux-image-amd64")
    vmlinuz = found[-1]
    root = os.path.dirname(os.path.dirname(vmlinuz))
    version = os.path.basename(vmlinuz)[len("vmlinuz-"):]
    return vmlinuz, root, version


def static_program():
    path = os.path.join(BUILD, "kit-linux", "tovren-setup")
    if not os.path.exists(path):
        needs.capability("the statically linked program (%s; a build with TOVREN_KIT on)" % path)
    return path


def _module_files(root, version):
    """The guest's modules in load order: paths below the unpacked root."""
    needs.tool("modprobe", "kmod")
    needs.tool("depmod", "kmod")
    folder = os.path.join(root, "lib", "modules", version)
    if not os.path.exists(os.path.join(folder, "modules.dep")):
        subprocess.run(["depmod", "-b", root, version], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    order = []
    for module in MODULES:
        shown = subprocess.run(["modprobe", "-d", root, "-S", version, "--show-depends", module],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        if shown.returncode != 0:
            raise RuntimeError("modprobe --show-depends %s: %s" % (module, shown.stderr))
        for line in shown.stdout.splitlines():
            words = line.split()
            if words and words[0] == "insmod" and words[1] not in order:
                order.append(words[1])
    return order


def initramfs(work):
    """Makes the guest's initramfs in `work`; its path."""
    busybox = needs.tool("busybox", "busybox-static")
    needs.tool("cpio", "cpio")
    vmlinuz, root, version = kernel()
    program = static_program()
    tree = os.path.join(work, "initramfs")
    os.makedirs(os.path.join(tree, "bin"))
    os.makedirs(os.path.join(tree, "modules"))
    shutil.copy(busybox, os.path.join(tree, "bin", "busybox"))
    shutil.copy(program, os.path.join(tree, "tovren-setup"))
    compiler = needs.tool("cc", "gcc")
    built = subprocess.run([compiler, "-static", "-O2", "-o", os.path.join(tree, "mark"),
                            os.path.join(HERE, "mark.c")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        raise AssertionError("the guest's mark tool did not build:\n" + built.stdout.decode(errors="replace"))
    names = []
    for path in _module_files(root, version):
        name = os.path.basename(path)
        shutil.copy(path, os.path.join(tree, "modules", name))
        names.append(name)
    with open(os.path.join(tree, "modules.order"), "w") as f:
        f.write("\n".join(names) + "\n")
    with open(os.path.join(tree, "init"), "w") as f:
        f.write(INIT)
    os.chmod(os.path.join(tree, "init"), 0o755)
    listing = subprocess.run(["find", "."], cwd=tree, stdout=subprocess.PIPE, check=True).stdout
    packed = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=tree, input=listing,
                            stdout=subprocess.PIPE, check=True).stdout
    path = os.path.join(work, "initramfs.gz")
    with gzip.open(path, "wb", compresslevel=1) as f:
        f.write(packed)
    return path


def kvm_usable():
    return os.access("/dev/kvm", os.R_OK | os.W_OK) and os.environ.get("TOVREN_POWERCUT_TCG") != "1"


def run(work, initrd, disks, job, accel="tcg", timeout=600):
    """Boots the guest with `disks` (image paths) as its data disks, each
    through blklogwrites into IMAGE.log; the console's text.  `job` holds
    the tovren.* words."""
    devices = []
    for index, image in enumerate(disks):
        log = image + ".log"
        open(log, "wb").close()
        devices += ["-blockdev", "driver=file,filename=%s,node-name=d%d" % (image, index),
                    "-blockdev", "driver=file,filename=%s,node-name=l%d" % (log, index),
                    "-blockdev", "driver=blklogwrites,file=d%d,log=l%d,node-name=w%d,log-sector-size=%d"
                    % (index, index, index, SECTOR),
                    "-device", "virtio-blk-pci,drive=w%d" % index]
    append = "console=ttyS0 quiet panic=-1 " + " ".join(
        "tovren.%s=%s" % (k, v) for k, v in sorted(job.items()))
    return machines.linux_guest(kernel()[0], initrd, append, devices, accel=accel, timeout=timeout)


def choose_accel(work, initrd, probe_timeout=12):
    """KVM where it boots this guest, else TCG: a boot with no disks, which
    powers off at once, tells."""
    if not kvm_usable():
        return "tcg"
    try:
        console = run(work, initrd, [], {"steps": "", "fs": "none", "opts": "none", "driver": "none"},
                      accel="kvm", timeout=probe_timeout)
    except machines.NotStarted:
        return "tcg"
    return "kvm" if "TOVREN done" in console else "tcg"
