#!/usr/bin/env python3
"""Runs one libFuzzer harness on a copy of its seed corpus.

    run-harness.py [--runs N | --seconds S] HARNESS CORPUS

The seeds are copied into a fresh temporary folder, which the fuzzer may
add to; crash files go there too, so nothing is written into the source
tree.  Prints one line: the harness, executions, corpus size and findings
(a finding is kept by copying its input into $TOVREN_FUZZ_FINDINGS when that
is set).  The exit status is 1 when the fuzzer found anything.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    limit = parser.add_mutually_exclusive_group()
    limit.add_argument("--runs", type=int, default=20000)
    limit.add_argument("--seconds", type=int)
    parser.add_argument("harness")
    parser.add_argument("corpus")
    args = parser.parse_args()

    args.harness = os.path.abspath(args.harness)
    name = os.path.basename(args.harness)
    work = tempfile.mkdtemp(prefix="tovren-fuzz-")
    try:
        corpus = os.path.join(work, "corpus")
        shutil.copytree(args.corpus, corpus)
        artifacts = os.path.join(work, "artifacts")
        os.mkdir(artifacts)
        command = [args.harness, "-print_final_stats=1", "-max_len=4096",
                   "-artifact_prefix=" + artifacts + "/", "-rss_limit_mb=2048"]
        if args.seconds is not None:
            command.append("-max_total_time=%d" % args.seconds)
        else:
            command.append("-runs=%d" % args.runs)
        command.append(corpus)
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                cwd=work)
        log = result.stdout.decode(errors="replace")
        executions = re.findall(r"stat::number_of_executed_units:\s*(\d+)", log)
        seconds = re.findall(r"stat::average_exec_per_sec:\s*(\d+)", log)
        findings = sorted(os.listdir(artifacts))
        failed = result.returncode != 0 or findings
        print("%-22s executions %-9s per second %-7s corpus %-5d findings %d%s"
              % (name, executions[-1] if executions else "?", seconds[-1] if seconds else "?",
                 len(os.listdir(corpus)), len(findings),
                 "" if result.returncode == 0 else "  (exit status %d)" % result.returncode))
        if failed:
            # The fuzzer's own report says what was found and where.
            sys.stdout.write(log[-12000:])
            keep = os.environ.get("TOVREN_FUZZ_FINDINGS")
            if keep:
                os.makedirs(keep, exist_ok=True)
                for finding in findings:
                    shutil.copy(os.path.join(artifacts, finding),
                                os.path.join(keep, name + "-" + finding))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
