"""Driver sets, and a way to hold a copy half done, shared by the
end-to-end tests."""

# Twenty descriptions in no particular order: short and long (up to exactly
# 40 characters), common prefixes, upper before lower case, a leading blank.
TWENTY = [
    b"Wavetable Card, 32 Voices",
    b"wavetable card (lower case)",
    b"FM Synthesis Card, Stereo",
    b" Leading Blank Output",
    b"Wavetable Card",
    b"AB",
    b"Ab",
    b"A",
    b"ABC",
    b"16-bit Stereo DAC",
    b"8-bit Mono DAC",
    b"FM Synthesis",
    b"Parallel Port DAC",
    b"PC Speaker",
    b"Forty characters exactly, to the column!",
    b"MIDI Interface",
    b"Zither Sound Module",
    b"zz quiet output",
    b"No Sound",
    b"Mono DAC Card",
]
assert len(TWENTY) == 20 and len(set(TWENTY)) == 20
assert max(len(d) for d in TWENTY) == 40


# Put before the program's command: the copy's time stamp is set with the
# temporary file still open, and a delay there holds the program in the
# middle of the copy.  (LeakSanitizer cannot run under a tracer.)
SLOW_COPY = ("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 strace -f -qq -o /dev/null -e trace=utimensat "
             "-e inject=utimensat:delay_enter=5000000 ")


def add_twenty(test, folder=None):
    """Writes the twenty drivers as D01.COM ... D20.COM (file names in a
    different order from the descriptions'); their descriptions, sorted."""
    for number, description in enumerate(TWENTY, 1):
        test.add_driver("D%02d.COM" % number, description, folder=folder)
    return sorted(TWENTY)


def add_lettered_over_old(test, count, label):
    """Writes `count` drivers DRV00.COM ... described "`label` A", "`label` B"
    ..., and an installed TOVREN.COM "The old driver"; the old driver's bytes."""
    for number in range(count):
        test.add_driver("DRV%02d.COM" % number, b"%s %c" % (label, ord("A") + number))
    test.add_driver("TOVREN.COM", b"The old driver")
    return test.read("TOVREN.COM")
