"""The parts of scripts/make-pictures: record.py writes a picture and its
record, linux.py takes tovren-setup's pictures in xterm, dos.py SETUP.EXE's
on FreeDOS; the machines they run on are tests/support/machines.py's."""
