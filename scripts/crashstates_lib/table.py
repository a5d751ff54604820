"""The coordinator: lists the kill points of each writer, hands the points to workers, prints the table."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from .base import CARRIERS, READERS, SOURCE
from .plants import valid as valid_plant
from .power import COUNT_LIMIT, RULES
from .worker import worker_main

# The states a power loss may leave made per interval between flushes and rule, at most.
POWER_BOUND = 16
from .writers import WRITER_CLASSES, WRITERS


# ------------------------------------------------------------------------------------------------
# The coordinator: lists the kill points of each writer, hands the points to workers, prints.


def own_network(build):
    """vx_ownnet, where it gives a process a network namespace of its own (it says 125 where not)."""
    ownnet = os.path.join(build, "tools", "vx_ownnet")
    if not os.access(ownnet, os.X_OK):
        return None
    ok = subprocess.run([ownnet, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    return ownnet if ok else None


def worker_command(script, ownnet, job_file, result_file):
    xvfbtest = os.path.join(SOURCE, "cmake", "xvfbtest")
    command = [xvfbtest, "1920x1080x24", sys.executable, script, "--worker", job_file, result_file]
    # A loopback of its own for each worker: VX_Scan and its simulator use fixed ports.
    return [ownnet] + command if ownnet else command


def run_workers(script, ownnet, scratch, jobs, base, phase):
    """Runs each job (a list of items) in a worker of its own, `len(jobs)` at a time."""
    results = []
    procs = []
    for n, items in enumerate(jobs):
        job_file = os.path.join(scratch, "%s-job%d.json" % (phase, n))
        result_file = os.path.join(scratch, "%s-result%d.json" % (phase, n))
        folder = tempfile.mkdtemp(prefix="worker", dir=scratch)
        job = dict(base, items=items, scratch=folder)
        with open(job_file, "w") as f:
            json.dump(job, f)
        log = open(os.path.join(scratch, "worker-%s%d.out" % (phase, n)), "wb")
        procs.append((subprocess.Popen(worker_command(script, ownnet, job_file, result_file), stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True), result_file, log, n))
    for proc, result_file, log, n in procs:
        proc.wait()
        log.close()
        try:
            with open(result_file) as f:
                results += json.load(f)
        except (OSError, ValueError):
            with open(os.path.join(scratch, "worker-%s%d.out" % (phase, n)), "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
            results.append({"item": {"writer": "?", "kind": "worker"}, "error": "worker %d gave no result: %s" % (n, tail)})
    return results


def point_label(item):
    point = item.get("point")
    if point is None:
        return "end (the save finished)" + (" [planted: %s]" % item["plant"] if item["plant"] != "none" else "")
    label = "%s %s #%d" % (item["index"], point["key"], point["n"])
    if point.get("bytes") and not point["key"].endswith("[%s]" % point["bytes"]):
        label += " (%s B)" % point["bytes"]
    if point.get("of"):
        label += " of %s" % point["of"]
    if item["plant"] != "none":
        label += " [planted: %s]" % item["plant"]
    return label


def main(script, description):
    """The explorer's command line (`script`: the file to start the workers with)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--writers", default=",".join(WRITERS))
    parser.add_argument("--readers", default=",".join(READERS))
    parser.add_argument("--carriers", default=",".join(CARRIERS))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--all-points", action="store_true")
    parser.add_argument("--points", help="only these kill points (their numbers, and `end`)")
    parser.add_argument("--plant", default="none", help="wrong states planted at each point (see above)")
    parser.add_argument("--fast", action="store_true", help="the form CTest runs")
    parser.add_argument("--once-unseen", action="store_true",
                        help="of the calls on files without a name between two calls on named files, the first")
    parser.add_argument("--keep", help="keep the readers' logs in this folder")
    parser.add_argument("--power", type=int, default=POWER_BOUND,
                        help="states a power loss may leave made per interval between flushes and rule, at most "
                             "(0: none)")
    parser.add_argument("--rules", default=",".join(RULES), help="the power-loss rules (%s)" % ", ".join(RULES))
    parser.add_argument("--worker", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker_main(args)
    if args.fast:
        args.writers, args.readers = "viewer-patch,viewer-saveas-onto", "viewer,filemover"
    build = os.path.abspath(args.build)
    for tool in ("Xvfb", "xdotool", "zip", "tar", "cp", "xauth", "import"):
        if not shutil.which(tool):
            print("crashstates: %s is needed (scripts/install-deps)" % tool)
            return 2
    if not os.access(os.path.join(build, "tests", "vx_killat"), os.X_OK):
        print("crashstates: %s/tests/vx_killat is needed (cmake --build)" % build)
        return 2
    writers = [w for w in args.writers.split(",") if w]
    readers = [r for r in args.readers.split(",") if r]
    carriers = [c for c in args.carriers.split(",") if c]
    plants = [p for p in args.plant.split(",") if p]
    chosen = set(args.points.split(",")) if args.points else None
    for w in writers:
        if w not in WRITER_CLASSES:
            print("crashstates: no writer %s (%s)" % (w, " ".join(WRITERS)))
            return 2
    for p in plants:
        if not valid_plant(p) or (p.startswith("stub:") and p[5:] not in READERS):
            print("crashstates: no plant %s" % p)
            return 2
    rules = [r for r in args.rules.split(",") if r]
    for r in rules:
        if r not in RULES:
            print("crashstates: no power-loss rule %s (%s)" % (r, " ".join(RULES)))
            return 2
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="crashstates-")
    started = time.monotonic()
    fixtures = {}
    base = {"build": build, "readers": readers, "carriers": carriers, "all_points": args.all_points, "power": args.power,
            "rules": rules, "once_unseen": args.fast or args.once_unseen,
            "keep": os.path.abspath(args.keep) if args.keep else None, "fixtures": fixtures}
    truth = {}
    try:
        for w in writers:
            fixtures[w] = os.path.join(scratch, "fixture-" + w)
            WRITER_CLASSES[w](build).make_fixture(fixtures[w])
        # 1. Each writer's kill points, and its old and new files.
        ownnet = own_network(build)
        # Without namespaces, recordings share the machine's loopback: one worker records.
        recording = {w for w in writers if WRITER_CLASSES[w].program == "VX_Scan"}
        apart = [w for w in writers if w not in recording or ownnet]
        listing_jobs = [[{"writer": w, "kind": "listing"}] for w in apart]
        if len(apart) < len(writers):
            listing_jobs.append([{"writer": w, "kind": "listing"} for w in writers if w not in apart])
        listings = run_workers(script, ownnet, scratch, listing_jobs, base, "listing")
        items, errors = [], []
        for r in listings:
            if "error" in r:
                errors.append("%s: the listing failed: %s" % (r["item"]["writer"], r["error"]))
                continue
            w = r["item"]["writer"]
            listing = r["listing"]
            main_name = WRITER_CLASSES[w](build).main_name()
            names = (set(listing["old"]) | {n for new in listing["new"] for n in new}
                     | set(WRITER_CLASSES[w](build).passing_names()))
            truth[w] = {"names": [main_name] + sorted(names - {main_name}), "old": listing["old"],
                        "new": listing["new"], "calls": listing["calls"]}
            points = listing["points"]
            intervals = sum(1 for p in points if p.get("power"))
            print("%s: %d kill points, %d of them ending an interval between flushes" % (w, len(points), intervals),
                  flush=True)
            for n, p in enumerate(points, 1):
                if chosen is None or str(n) in chosen:
                    for plant in plants:
                        items.append({"writer": w, "kind": "point", "index": "%02d" % n, "point": p,
                                      "truth": truth[w], "plant": plant})
            if chosen is None or "end" in chosen:
                # The save run to its end: a kill point never reached is no plant there.
                for plant in plants if chosen is not None else ["none"]:
                    if plant != "unreached":
                        items.append({"writer": w, "kind": "point", "index": "end", "point": None,
                                      "truth": truth[w], "plant": plant})
        # 2. The points, spread over the workers (one writer's points side by side).
        shared = [i for i in items if i["writer"] in recording and not ownnet]
        spread = [i for i in items if i not in shared]
        jobs = [spread[k::args.jobs] for k in range(args.jobs) if spread[k::args.jobs]]
        if shared:
            jobs.append(shared)
        results = run_workers(script, ownnet, scratch, jobs, base, "points") if jobs else []
    finally:
        if args.keep:
            for dirpath, dirs, files in os.walk(scratch):
                for name in files:
                    if (name.startswith("worker-") and name.endswith(".out")) or name.startswith("listing-"):
                        shutil.copy2(os.path.join(dirpath, name), args.keep)
        shutil.rmtree(scratch, ignore_errors=True)

    # 3. The table, in the order of the writers and their points.
    order = {w: k for k, w in enumerate(writers)}
    results.sort(key=lambda r: (order.get(r["item"]["writer"], 99), r["item"].get("index", ""),
                                r["item"].get("plant", "")))
    false = []
    powered = {}
    states = {}
    print()
    print("States of the files: o old, n new, = old and new alike, - none, ? neither; a reader's cell is its")
    print("verdict and the files after it, ! where false.")
    for w in writers:
        if w in truth:
            print("files of %s: %s" % (w, " ".join(truth[w]["names"])))
    print()
    print("%-19s %-58s %-12s %-8s %s" % ("writer", "kill point", "carrier", "before", "readers: verdict:files after"))
    for r in results:
        item = r["item"]
        w = item["writer"]
        label = point_label(item) if item.get("kind") == "point" else "?"
        if "error" in r:
            errors.append("%s %s: %s" % (w, label, r["error"]))
            print("%-19s %-58s ERROR %s" % (w, label, r["error"][:200]))
            continue
        if r.get("power"):
            made = states.setdefault(w, {"intervals": 0})
            made["intervals"] += 1
            for rule, (n, total) in r["power"].items():
                had = made.setdefault(rule, [0, 0, False])
                had[0] += n
                had[1] += total if total is not None else COUNT_LIMIT
                had[2] = had[2] or total is None
        for carrier in [c for c in carriers if c in r["rows"]] + sorted(c for c in r["rows"] if c not in carriers):
            row = r["rows"][carrier]
            if carrier not in carriers:
                powered[w] = powered.get(w, 0) + 1
            if row.get("unreached"):
                print("%-19s %-58s %-12s %-8s %s  FALSE" % (w, label, carrier, "", row["unreached"]))
                false.append("%s | %s | %s: %s" % (w, label, carrier, row["unreached"]))
                continue
            cells, wrong = [], []
            for reader, (said, after, why) in row["cells"].items():
                cells.append("%s=%s:%s%s" % (reader, said, after, "!" if why else ""))
                if why:
                    wrong.append((reader, why))
            print("%-19s %-58s %-12s %-8s %s  %s%s" % (w, label, carrier, row["state"], " ".join(cells),
                                                      "FALSE" if wrong else "TRUE",
                                                      "  (%s)" % row["names"] if row.get("names") else ""), flush=True)
            for reader, why in wrong:
                false.append("%s | %s | %s | %s: %s" % (w, label, carrier, reader, why))
        for note in r.get("notes", []):
            print("%-19s %-58s note: %s" % (w, label, note))
    print()
    for w in writers:
        if w in truth:
            made = states.get(w, {"intervals": 0})
            per_rule = ", ".join("%s %d of %s%d" % (rule, made[rule][0], "more than " if made[rule][2] else "",
                                                    made[rule][1]) for rule in rules if rule in made)
            print("%s: %d states a power loss may leave, in %d intervals between flushes%s" % (
                w, powered.get(w, 0), made["intervals"], " (%s)" % per_rule if per_rule else ""))
    print("%d false verdicts" % len(false))
    for line in false:
        print("  FALSE " + line)
    for line in errors:
        print("  ERROR " + line)
    print("crashstates: %.0f s" % (time.monotonic() - started))
    if errors:
        return 2
    return 1 if false else 0

