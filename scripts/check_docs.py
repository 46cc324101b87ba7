#!/usr/bin/env python3
"""Runs the commands that a docs page shows and compares what they print with
the output the page shows under them.

An example on a page is an indented block of commands (four spaces, no
prompt), run one after another from the repository's root, followed by a
fenced block: everything the commands print on standard output, in order,
must be that block's text exactly. Indented blocks that no fenced block
follows are usage lines and are not run.

The commands run in a scratch directory that looks like the root after
`scripts/setup.sh run`: the source folders they name are links to the
source tree's, and build/release holds the build under test, with its
install/bin made of the tools given with --tool, so that the files the
commands write land in the scratch directory and not in the tree.

A page given with --sessions has its terminal sessions run instead: blocks
of "$ COMMAND" lines (a quoted argument may span lines), each followed by what it prints (standard error
merged), run in one shell from an empty directory with the tools on the
PATH.

A session that names a file of tests/cpu/input/, and neither makes that
folder nor says it runs "without tests/cpu/input", runs where cpu-probe-gen
wrote it, as the main job does. A session that reads the console/, emulator/ or qemu/ trees of
cpu-probe-show's tests runs on the trees of the test that TREES below names
for its first command, copied out by that test's binary
(CPU_PROBE_SHOW_TREES=DIR cpu-probe-show-tests --gtest_filter=TEST, given
with --tool). A session that reads a folder the check cannot make (NEEDS
below) is not run: it is listed, with where its folders come from, as "not
run", and counted.

A session that starts cpu-probe-server is run as a user runs it: the server
from a directory with tests/cpu/input that cpu-probe-gen wrote (or from an
empty one, where the page's comment says "without tests/cpu/input"), a
console-stand-in started against it once it listens, when the shown output
has it accept a connection, and the server ended (SIGTERM) once it prints
its last shown line or after 60 seconds. A line "..." of the shown output
stands for any number of lines. The server listens on the port the page
shows (8008), so the test holds the port-8008 lock.

A page given with --root-sessions has its sessions run from the scratch root
instead, one shell each, as a user at the repository's root after
`scripts/setup.sh run` types them; each "/tmp/NAME" they name is a folder
of the scratch directory (so that two checks at once do not meet), and the
example projects they build get the sanitizers of the build under test
(the ci build's library carries them) through CXXFLAGS and LDFLAGS. The
results of the main job's QEMU runs that they read, build/release/qemu-run
(the first set) and build/release/qemu-edges (the second set, with
manual/ from cpu-probe-manual-fp), are made as the main job makes them:
cpu-probe-server with --port 0 --once, the PowerPC client under
qemu-ppc-static -cpu 750cl against the port it names, both of which must
exit 0 (about 5 and 15 seconds). The client is not sandboxed here, as the
main job sandboxes it: it runs the words of the files cpu-probe-gen has
just written, and nothing else.

A page given with --bwrap shows the sandbox that the main job runs the
PowerPC client in: its indented bwrap command (continued over "\" lines)
must be run_client_sandboxed's in scripts/setup.sh, word for word up to the
client's path, each word that starts with "$" (a shell variable) standing
for any such word.

The commands that the long pages show (--setup: the tests, the Windows
suite, the benchmarks, each minutes long and run by CI or by
`scripts/setup.sh bench`) are checked, not run: each row of SETUP below
pairs a command that a page shows with the line of scripts/setup.sh that
runs it, and both must be there as written, so that neither changes alone.

A page given with --long has its set-up commands checked, not run: they
are the main job and the whole test command, minutes long, which CI runs
through .ci/run. Each indented line "scripts/setup.sh MODE" of the page
must name a mode that scripts/setup.sh has, and "scripts/setup.sh test"
must be what .ci/run runs.

    check_docs.py --build BUILD_DIR --tool NAME=PATH... [--update] PAGE...
                  [--sessions PAGE]... [--root-sessions PAGE]... [--bwrap PAGE]...
                  [--setup PAGE]... [--long PAGE]...

With --update, each example's shown output is replaced by what it printed,
for review with git diff, as UPDATE_GOLDEN=1 does for the golden files.
"""
import argparse
import difflib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def examples(text):
    """(line number, commands, expected output, first and last line of the
    output's fence) of each example of a page."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith("    ") or (i > 0 and lines[i - 1].strip() != ""):
            i += 1
            continue
        start = i
        commands = []
        while i < len(lines) and lines[i].startswith("    "):
            commands.append(lines[i][4:])
            i += 1
        j = i
        while j < len(lines) and lines[j].strip() == "":
            j += 1
        if j < len(lines) and re.match(r"^```\w*$", lines[j]):
            end = j + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            found.append((start + 1, commands, "\n".join(lines[j + 1:end]) + "\n", j + 1, end))
            i = end + 1
    return found


def prompt_examples(text):
    """(line number, [(command, expected output)]) of each block of a page
    whose lines are a terminal session: "$ COMMAND" lines, each followed by
    what it prints."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        fenced = lines[i].startswith("```")
        start = i + 1 if fenced else i
        indent = "" if fenced else "    "
        if not (start < len(lines) and lines[start].startswith(indent + "$ ")) or (
                not fenced and i > 0 and lines[i - 1].strip() != ""):
            i += 1
            continue
        session = []
        j = start
        def inside(j):
            # An indented block goes on across an empty line that an indented one follows.
            if fenced:
                return lines[j] != "```"
            return lines[j].startswith("    ") or (
                lines[j] == "" and session and j + 1 < len(lines) and lines[j + 1].startswith("    "))

        while j < len(lines) and inside(j):
            line = lines[j][len(indent):]
            if session and session[-1][0].count("'") % 2 == 1 and not session[-1][1]:
                # A quoted argument that spans lines, as a shell reads it.
                session[-1][0] += "\n" + line
            elif line.startswith("$ "):
                session.append([line[2:], ""])
            else:
                session[-1][1] += line + "\n"
            j += 1
        found.append((start + 1, session))
        i = j + 1
    return found


def run_session(session, cwd, env):
    """What each command of a session prints, standard error merged, all run
    in one shell from `cwd`."""
    marker = "\x1echeck_docs\x1e"
    # The marker keeps the status of the command before it, for "echo $?".
    script = "".join(f"s=$?; printf '{marker}\\n'; (exit $s)\n{command}\n" for command, _ in session)
    run = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    return run.stdout.split(marker + "\n")[1:]


# Folders that some sessions read and the check does not make, and where
# they come from.
NEEDS = {
    "console": "the result trees that cpu-probe-show's tests write",
    "emulator": "the result trees that cpu-probe-show's tests write",
    "qemu": "the result trees that cpu-probe-show's tests write",
    "qemu-edges": "the QEMU run of tests/cpu/edges that the test command makes",
}


# The test of cpu-probe-show-tests whose trees a session runs on, by the
# session's first command.
TREES = {
    "cpu-probe-show --summary --diff console emulator": "ShowProgram.SummaryCountsDifferingCasesPerInstructionAndField",
    "cpu-probe-show --mask=deviations.txt --label-a QEMU --label-b emulator --cut cut --diff qemu emulator":
        "ShowProgram.MaskedDeviationsLabelsCutsAndForms",
    "cpu-probe-show console/fadd": "ShowProgram.SignedZeroAndCarryDiffer",
    "cpu-probe-show --json --summary --diff console emulator | python3 -c '": "ShowProgram.SignedZeroAndCarryDiffer",
}


def needs(session):
    """The folders of NEEDS that a session reads."""
    words = set(re.findall(r"[\w.-]+", " ".join(command for command, _ in session)))
    return sorted(words & NEEDS.keys())


def matches(expected, got):
    """Whether `got` is `expected`, each line "..." of which stands for any
    number of lines."""
    pattern = "".join(r"(?:.*\n)*?" if line == "..." else re.escape(line) + r"\n"
                      for line in expected.splitlines())
    return re.fullmatch(pattern, got) is not None


def session_faults(page, line, session, printed):
    """How many commands of a session did not print what the page shows
    under them; each is listed with its diff."""
    faults = 0
    for (command, expected), got in zip(session, printed + [""] * (len(session) - len(printed))):
        if not matches(expected, got):
            faults += 1
            print(f"{page}:{line}: $ {command}")
            sys.stdout.writelines(
                difflib.unified_diff(expected.splitlines(True), got.splitlines(True), "shown", "printed"))
    return faults


def run_server_session(command, expected, env):
    """What a server started by `command` prints, standard error merged, until
    it prints the last line of `expected`, a stand-in client served by it
    when `expected` shows a connection."""
    import time
    work = tempfile.mkdtemp(prefix="check-docs-server-")
    if "without tests/cpu/input" not in command:
        os.makedirs(os.path.join(work, "tests", "cpu", "input"))
        subprocess.run(["bash", "-c", "cpu-probe-gen"], cwd=work, env=env, check=True, stdout=subprocess.DEVNULL)
    server = subprocess.Popen(["bash", "-c", "exec " + command], cwd=work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    got = ""
    last = expected.splitlines()[-1]
    deadline = time.monotonic() + 60
    client = None
    while time.monotonic() < deadline and not got.endswith(last + "\n"):
        if select.select([server.stdout], [], [], 0.05)[0]:
            chunk = os.read(server.stdout.fileno(), 65536)
            if not chunk:
                break
            got += chunk.decode()
        if client is None and "Listening on" in got and "New Connection Accepted" in expected:
            client = subprocess.Popen(["bash", "-c", "exec console-stand-in"], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
    server.terminate()
    got += server.communicate()[0].decode()
    if client is not None:
        client.wait()
    shutil.rmtree(work)
    return got


def serve_to_qemu_client(run, scratch, env, *server_args):
    """Runs the tests of `scratch`'s tests/cpu/input (and edges) through the
    server and the PowerPC client under QEMU in the new folder `run`, as the
    main job does; a fault is an exception."""
    import time
    os.makedirs(os.path.join(run, "tests", "cpu"))
    for folder in ("input", "edges"):
        shutil.copytree(os.path.join(scratch, "tests", "cpu", folder), os.path.join(run, "tests", "cpu", folder))
    with open(os.path.join(run, "server.log"), "w") as log:
        server = subprocess.Popen(["cpu-probe-server", "--port", "0", "--once", *server_args], cwd=run, env=env,
                                  stdout=log, stderr=subprocess.STDOUT)
    port = None
    deadline = time.monotonic() + 30
    while port is None and time.monotonic() < deadline and server.poll() is None:
        time.sleep(0.05)
        with open(os.path.join(run, "server.log")) as log:
            found = re.search(r"Listening on [^\n]*:(\d+)", log.read())
        port = found and found.group(1)
    if port is None:
        server.kill()
        raise RuntimeError(f"{run}: the server did not listen")
    with open(os.path.join(run, "client.log"), "w") as log:
        client_path = shutil.which("ppc-test-client", path=env["PATH"])
        client = subprocess.run(["qemu-ppc-static", "-cpu", "750cl", client_path, "127.0.0.1", port], cwd="/",
                                env=env, stdout=log, stderr=subprocess.STDOUT, timeout=300)
    if server.wait(timeout=60) != 0 or client.returncode != 0:
        raise RuntimeError(f"{run}: server exit {server.returncode}, client exit {client.returncode}")


def make_qemu_runs(scratch, env, said):
    """The main job's QEMU run folders under build/release that the commands
    `said` read."""
    release = os.path.join(scratch, "build", "release")
    wanted = [run for run in ("qemu-run", "qemu-edges")
              if run in said and not os.path.isdir(os.path.join(release, run))]
    if wanted and not os.path.isdir(os.path.join(scratch, "tests", "cpu", "input")):
        for folder, flag in (("input", []), ("edges", ["--edges"])):
            os.makedirs(os.path.join(scratch, "tests", "cpu", folder))
            subprocess.run(["cpu-probe-gen", *flag], cwd=scratch, env=env, check=True, stdout=subprocess.DEVNULL)
    for run in wanted:
        if run == "qemu-run":
            serve_to_qemu_client(os.path.join(release, run), scratch, env)
        else:
            edges = os.path.join(release, run)
            serve_to_qemu_client(edges, scratch, env, "--input", "tests/cpu/edges")
            os.makedirs(os.path.join(edges, "manual"))
            subprocess.run(["cpu-probe-manual-fp", os.path.join(edges, "tests", "cpu", "wiiu"),
                            os.path.join(edges, "manual")], env=env, check=True, stdout=subprocess.DEVNULL)


def bwrap_words(text):
    """The words of the first bwrap command of `text`, up to and including
    the client's path, shell variables as "$"."""
    import shlex
    joined = re.sub(r"\\\n\s*", " ", text)
    found = re.search(r"^\s*(bwrap .*)$", joined, re.M)
    if not found:
        return None
    words = ["$" if word.strip('"').startswith("$") else word for word in shlex.split(found.group(1), posix=False)]
    for end, word in enumerate(words):
        if word == "750cl":
            return words[:end + 2]
    return words


def check_bwrap(page, text):
    """The faults of the sandboxed client's command that `page` shows."""
    with open(os.path.join(ROOT, "scripts", "setup.sh"), encoding="utf-8") as f:
        setup = f.read()
    function = re.search(r"^run_client_sandboxed\(\) \{\n(.*?)^\}", setup, re.M | re.S)
    expected = bwrap_words(function.group(1)) if function else None
    shown = bwrap_words("\n".join(line[4:] for line in text.split("\n") if line.startswith("    ")))
    if expected is None:
        return ["scripts/setup.sh: run_client_sandboxed runs no bwrap"]
    if shown != expected:
        return [f"{page}: the bwrap command is not run_client_sandboxed's:\n" + "\n".join(
            difflib.unified_diff(expected, shown, "setup.sh", page, lineterm=""))]
    return []


# (page, the command it shows, the line of scripts/setup.sh that runs it).
SETUP = [
    ("docs/tests.md", "`scripts/setup.sh test` builds the `ci` preset", "build ci\n"),
    ("docs/tests.md", "(`ctest --preset ci-corpus`)", 'ctest --preset ci-corpus -j "$(nproc)"\n'),
    ("docs/tests.md", "`SHADER_CHECK_STRICT=1 shader-check/check.sh build/ci 205`",
     "SHADER_CHECK_STRICT=1 shader-check/check.sh build/ci 205\n"),
    ("docs/tests.md", "After the suites, `scripts/lint.sh` checks the sources", "    scripts/lint.sh\n"),
    ("docs/tests.md", "`scripts/setup.sh test` runs `fuzz/run.sh 60`", "    fuzz/run.sh 60\n"),
    ("docs/windows.md", "    cmake --preset mingw && cmake --build --preset mingw -j8", "    build mingw\n"),
    ("docs/windows.md", "    cmake --install build/mingw ", 'cmake --install "build/$preset"'),
    ("docs/windows.md", "    ctest --preset mingw -j8 ", 'ctest --preset mingw -j "$(nproc)"\n'),
    ("docs/windows.md", "    wine build/mingw/install/bin/shader-lister.exe build/mingw/shader-lister/sample.gsh\n",
     "    wine build/mingw/install/bin/shader-lister.exe build/mingw/shader-lister/sample.gsh 2>/dev/null |"),
    ("docs/benchmarks.md", "`bash bench/shader-lister.sh build/release`", 'bash "$b" build/release'),
    ("docs/benchmarks.md", "After the main job, each `bench/*.sh` takes the release build directory",
     "for b in bench/*.sh; do"),
]


def check_setup(page, text):
    """The rows of SETUP for `page` that the page or scripts/setup.sh no
    longer holds as written."""
    with open(os.path.join(ROOT, "scripts", "setup.sh"), encoding="utf-8") as f:
        setup = f.read()
    faults = []
    rows = [row for row in SETUP if row[0] == page]
    for _, shown, runs in rows:
        if shown not in text:
            faults.append(f"{page}: no longer shows {shown.strip()!r}: update the check's SETUP row")
        if runs not in setup:
            faults.append(f"{page}: scripts/setup.sh no longer runs {runs.strip()!r}, which {shown.strip()!r} "
                          f"stands for")
    return faults if rows else [f"{page}: the check's SETUP has no row for it"]


def check_long(page, text):
    """The faults of the set-up commands that `page` shows, one line each."""
    with open(os.path.join(ROOT, "scripts", "setup.sh"), encoding="utf-8") as f:
        setup = f.read()
    with open(os.path.join(ROOT, ".ci", "run"), encoding="utf-8") as f:
        ci = f.read()
    faults = []
    commands = 0
    for number, line in enumerate(text.split("\n"), 1):
        found = re.match(r"^    scripts/setup\.sh (\S+)", line)
        if not found:
            continue
        commands += 1
        mode = found.group(1)
        if not re.search(r"^" + re.escape(mode) + r"\)", setup, re.M):
            faults.append(f"{page}:{number}: scripts/setup.sh has no mode {mode}")
        if mode == "test" and not re.search(r"^exec scripts/setup\.sh test$", ci, re.M):
            faults.append(f"{page}:{number}: .ci/run does not run scripts/setup.sh test")
    if commands == 0:
        faults.append(f"{page}: shows no scripts/setup.sh command")
    return faults


def scratch_root(build, tools):
    scratch = tempfile.mkdtemp(prefix="check-docs-")
    for entry in os.listdir(ROOT):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(ROOT, entry), os.path.join(scratch, entry))
    release = os.path.join(scratch, "build", "release")
    os.makedirs(os.path.join(release, "install", "bin"))
    for entry in os.listdir(build):
        if entry != "install":
            os.symlink(os.path.join(build, entry), os.path.join(release, entry))
    for name, path in tools.items():
        os.symlink(path, os.path.join(release, "install", "bin", name))
    share = os.path.join(release, "install", "share", "console-probe")
    os.makedirs(share)
    os.symlink(os.path.join(ROOT, "cpu-probe-show", "qemu-750cl-deviations.txt"),
               os.path.join(share, "qemu-750cl-deviations.txt"))
    os.makedirs(os.path.join(scratch, "tmp"))
    return scratch


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--tool", action="append", default=[])
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--sessions", action="append", default=[],
                        help="a page whose $ sessions run, each from an empty directory")
    parser.add_argument("--root-sessions", action="append", default=[],
                        help="a page whose $ sessions run from the scratch root")
    parser.add_argument("--bwrap", action="append", default=[],
                        help="a page whose sandboxed client's command is checked against scripts/setup.sh")
    parser.add_argument("--setup", action="append", default=[],
                        help="a page whose long commands are matched against scripts/setup.sh (SETUP)")
    parser.add_argument("--long", action="append", default=[],
                        help="a page whose set-up commands are checked against scripts/setup.sh and .ci/run")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    tools = dict(tool.split("=", 1) for tool in args.tool)
    scratch = scratch_root(os.path.abspath(args.build), tools)
    env = dict(os.environ, PATH=os.path.join(scratch, "build", "release", "install", "bin") + os.pathsep +
               os.environ.get("PATH", ""))
    failed = 0
    checked = 0
    not_run = 0
    for page in args.pages:
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            text = f.read()
        lines = text.split("\n")
        replacements = []
        for line, commands, expected, first, last in examples(text):
            checked += 1
            script = "set -e\n" + "\n".join(commands) + "\n"
            run = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True, text=True)
            if args.update and run.returncode == 0:
                replacements.append((first, last, run.stdout[:-1].split("\n") if run.stdout else []))
                continue
            if run.returncode != 0 or run.stdout != expected:
                failed += 1
                print(f"{page}:{line}: the example does not print what the page shows (exit status {run.returncode})")
                for command in commands:
                    print(f"    {command}")
                if run.stderr:
                    print(run.stderr, end="")
                sys.stdout.writelines(
                    difflib.unified_diff(expected.splitlines(True), run.stdout.splitlines(True), "shown", "printed"))
        for first, last, printed in reversed(replacements):
            lines[first:last] = printed
        if replacements:
            with open(os.path.join(ROOT, page), "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
    # Terminal sessions, each from an empty directory of its own, the tools on the PATH.
    for page in args.sessions:
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            text = f.read()
        for line, session in prompt_examples(text):
            checked += 1
            if session[0][0].startswith("cpu-probe-server"):
                printed = [run_server_session(command, expected, env) for command, expected in session]
            elif session[0][0].split("\n")[0] in TREES and "cpu-probe-show-tests" in tools:
                empty = tempfile.mkdtemp(prefix="check-docs-session-")
                subprocess.run([tools["cpu-probe-show-tests"], "--gtest_filter=" + TREES[session[0][0].split("\n")[0]]],
                               env=dict(env, CPU_PROBE_SHOW_TREES=empty), check=True, stdout=subprocess.DEVNULL)
                printed = run_session(session, empty, env)
                shutil.rmtree(empty)
            elif needs(session):
                checked -= 1
                not_run += 1
                folders = needs(session)
                print(f"{page}:{line}: not run: needs {', '.join(folders)}: "
                      f"{'; '.join(sorted({NEEDS[f] for f in folders}))}")
                continue
            else:
                empty = tempfile.mkdtemp(prefix="check-docs-session-")
                said = " ".join(command for command, _ in session)
                if "tests/cpu/input/" in said and "without tests/cpu/input" not in said and "mkdir" not in said:
                    os.makedirs(os.path.join(empty, "tests", "cpu", "input"))
                    subprocess.run(["bash", "-c", "cpu-probe-gen"], cwd=empty, env=env, check=True,
                                   stdout=subprocess.DEVNULL)
                printed = run_session(session, empty, env)
                shutil.rmtree(empty)
            failed += session_faults(page, line, session, printed)
    # Terminal sessions at the repository's root, after the main job.
    root_env = dict(env, CXXFLAGS="-fsanitize=address,undefined", LDFLAGS="-fsanitize=address,undefined")
    for page in args.root_sessions:
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            text = f.read()
        for line, session in prompt_examples(text):
            checked += 1
            session = [[command.replace("/tmp/", os.path.join(scratch, "tmp") + "/"), expected]
                       for command, expected in session]
            make_qemu_runs(scratch, env, " ".join(command for command, _ in session))
            printed = run_session(session, scratch, root_env)
            failed += session_faults(page, line, session, printed)
    for page, check in ([(page, check_long) for page in args.long] + [(page, check_bwrap) for page in args.bwrap] +
                        [(page, check_setup) for page in args.setup]):
        with open(os.path.join(ROOT, page), encoding="utf-8") as f:
            faults = check(page, f.read())
        checked += 1
        failed += len(faults)
        for fault in faults:
            print(fault)
    shutil.rmtree(scratch)
    print(f"{checked} examples checked, {failed} differ" + (f", {not_run} not run" if not_run else ""))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
