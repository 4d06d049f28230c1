#!/usr/bin/env python3
"""Prints how the folders of App include each other, and guards against new cycles.

The layering, lowest first: model -> core -> features -> app -> host. A folder may include
its own layer and the layers below it (toolkit/ and the standard library sit below all of
them); features include each other only without cycles.

The features in their order, lowest first; a feature includes only those before it:

    engine, captions, projects, shell, account, effects, layers, brand, catalog, export,
    settings, sfx, editor, ai, autocut, processing, splash

An include against the order is broken by moving a shared value type down (model/ for document
data, else core/ or the lower feature), by an interface declared in the lower feature and
implemented above, or by a slot of a seam filled in app/app/ (EditorPanels, SettingsParts,
HomeParts, ExportSheetDeps). None may run against it: there is no list of exceptions.

    tools/feature_deps.py            the report: feature-to-feature include pairs, the pairs
                                     that run up the layering or against the order, the mutual
                                     pairs and cycles, folder sizes
    tools/feature_deps.py --check    exits 1 when a feature includes one at or after it in the
                                     order (a mutual pair or a cycle always does), or when a
                                     folder includes a layer above it
    tools/feature_deps.py --self-test
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTS = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
RANK = {"model": 0, "core": 1, "feature": 2, "app": 3, "host": 4}
ORDER = ["engine", "captions", "projects", "shell", "account", "effects", "layers", "brand", "catalog",
         "export", "settings", "sfx", "editor", "ai", "autocut", "processing", "splash"]


def unit_of(rel):
    """The layering unit of a path relative to the repository root, or None outside App."""
    parts = rel.split("/")
    if parts[0] == "linux" and len(parts) > 1 and parts[1] == "runner":
        return "host"
    if parts[0] != "app" or len(parts) < 2:
        return None
    top = parts[1]
    if top == "features" and len(parts) > 3:
        return "features/" + parts[2]
    if top in ("core", "l10n"):
        return "core"
    if top == "model":
        return "model"
    # app/app/, app_main.*, app_providers.h: the program's own wiring.
    return "app"


def layer(unit):
    return RANK["feature"] if unit.startswith("features/") else RANK[unit]


def resolve(target, files):
    """The repository path an include names, as the build's include folders find it: app/,
    linux/, then the repository root (the toolkit's include folder, so "app/app_providers.h")."""
    for base in ("app/", "linux/", ""):
        if base + target in files:
            return base + target
    return None


def scan(files):
    """files: {repo-relative path: text}. Returns {(from unit, to unit): [(file, include)]}."""
    edges = {}
    for path, text in files.items():
        src = unit_of(path)
        if src is None:
            continue
        for target in INCLUDE.findall(text):
            # Includes relative to the including file come first, as the compiler looks.
            local = os.path.normpath(os.path.join(os.path.dirname(path), target))
            hit = local if local in files else resolve(target, files)
            dst = unit_of(hit) if hit else None
            if dst is None or dst == src:
                continue
            edges.setdefault((src, dst), []).append((path, target))
    return edges


def cycles(pairs):
    """The strongly connected groups of two or more features (Tarjan), each sorted."""
    graph = {}
    for a, b in pairs:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(groups)


def analyse(files):
    edges = scan(files)
    feature_pairs = sorted(p for p in edges if p[0].startswith("features/") and p[1].startswith("features/"))
    upward = sorted(p for p in edges if layer(p[1]) > layer(p[0]))
    groups = cycles(feature_pairs)
    member = {f: i for i, g in enumerate(groups) for f in g}
    cyclic = [p for p in feature_pairs if p[0] in member and member.get(p[1]) == member[p[0]]]
    mutual = sorted({tuple(sorted(p)) for p in feature_pairs if (p[1], p[0]) in edges})
    widgets = sorted(p for p in feature_pairs
                     if any("/presentation/" in ("app/" + inc) or "/presentation/" in inc for _, inc in edges[p]))
    return {"edges": edges, "feature_pairs": feature_pairs, "upward": upward, "groups": groups,
            "cyclic": cyclic, "mutual": mutual, "widgets": widgets, "inward": inward_upward(files),
            "against": against_order(feature_pairs, ORDER)}


def against_order(pairs, order):
    """The feature pairs whose include runs from a feature to one at or after it in `order`;
    a feature missing from the order counts as the highest."""
    rank = {"features/" + name: i for i, name in enumerate(order)}
    top = len(order)
    return [(a, b) for a, b in pairs if rank.get(a, top) <= rank.get(b, top)]


SUBLAYER = {"domain": 0, "data": 1, "application": 2, "render": 2, "shortcuts": 2, "presentation": 3}


def inward_upward(files):
    """Folder pairs where a feature's lower part (domain, data, ...) includes a higher part of
    another feature (application, presentation)."""
    pairs = set()
    for path, text in files.items():
        parts = path.split("/")
        if len(parts) < 5 or parts[1] != "features" or parts[3] not in SUBLAYER:
            continue
        for target in INCLUDE.findall(text):
            t = target.split("/")
            if len(t) >= 4 and t[0] == "features" and t[1] != parts[2] and SUBLAYER.get(t[2], -1) > SUBLAYER[parts[3]]:
                pairs.add(("/".join(parts[1:4]), "/".join(t[:3])))
    return sorted(pairs)


def folder_sizes(files):
    """Lines per feature folder (and model, core, app), and per leaf folder."""
    tops, leaves = {}, {}
    for path, text in files.items():
        if not path.startswith("app/"):
            continue
        n = text.count("\n")
        parts = path.split("/")
        top = "/".join(parts[:3]) if parts[1] == "features" and len(parts) > 3 else "/".join(parts[:2])
        tops[top] = tops.get(top, 0) + n
        leaf = os.path.dirname(path)
        leaves[leaf] = leaves.get(leaf, 0) + n
    return tops, leaves


def gather(root):
    files = {}
    for folder in ("app", "linux/runner"):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(EXTS):
                    full = os.path.join(dirpath, name)
                    with open(full, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(full, root)] = f.read()
    return files


def check(result):
    """One message per include pair that breaks the layering: a feature pair inside a cycle, a
    pair against the order of the features, an include up the layering."""
    problems = []

    def first(pair):
        where = result["edges"][pair][0]
        return f"(first at {where[0]}: #include \"{where[1]}\")"

    for a, b in result["cyclic"]:
        problems.append(f"cycle {a} -> {b} {first((a, b))}")
    for a, b in result["against"]:
        if (a, b) not in result["cyclic"]:
            problems.append(f"against the order {a} -> {b} {first((a, b))}")
    for a, b in result["upward"]:
        problems.append(f"up {a} -> {b} {first((a, b))}")
    return problems


def report(result, files):
    pairs = result["feature_pairs"]
    print(f"feature-to-feature include pairs: {len(pairs)}")
    for a, b in pairs:
        print(f"  {a} -> {b} ({len(result['edges'][(a, b)])})")
    print(f"pairs that run up the layering: {len(result['upward'])}")
    for a, b in result["upward"]:
        print(f"  {a} -> {b} ({len(result['edges'][(a, b)])})")
    print(f"folder pairs from a feature's lower part into another feature's higher part: {len(result['inward'])}")
    for a, b in result["inward"]:
        print(f"  {a} -> {b}")
    print(f"pairs that reach into another feature's widgets: {len(result['widgets'])}")
    for a, b in result["widgets"]:
        print(f"  {a} -> {b}")
    against = result["against"]
    print(f"pairs that run against the order of the features: {len(against)} "
          f"({sum(len(result['edges'][p]) for p in against)} includes)")
    for a, b in against:
        print(f"  {a} -> {b} ({len(result['edges'][(a, b)])})")
    print(f"mutual pairs: {len(result['mutual'])}")
    for a, b in result["mutual"]:
        print(f"  {a} <-> {b}")
    print(f"cycles (groups of features that reach each other): {len(result['groups'])}")
    for g in result["groups"]:
        print("  " + ", ".join(g))
    tops, leaves = folder_sizes(files)
    big = max(tops.items(), key=lambda kv: kv[1]) if tops else ("-", 0)
    leaf = max(leaves.items(), key=lambda kv: kv[1]) if leaves else ("-", 0)
    total = sum(tops.values())
    print(f"lines in app/: {total}; largest folder: {big[0]} ({big[1]} lines); "
          f"largest leaf folder: {leaf[0]} ({leaf[1]} lines)")


def self_test():
    files = {
        "app/model/time.h": "",
        "app/model/timeline.h": '#include "model/time.h"\n#include "features/editor/domain/x.h"\n',
        "app/core/ui/kit.h": '#include "model/time.h"\n',
        "app/features/editor/domain/x.h": '#include "features/captions/domain/c.h"\n',
        "app/features/editor/presentation/page.h": '#include "core/ui/kit.h"\n',
        "app/features/captions/domain/c.h": '#include "features/layers/domain/l.h"\n',
        "app/features/layers/domain/l.h": '#include "features/editor/domain/x.h"\n',
        "app/features/layers/render/r.h": '#include "features/editor/presentation/page.h"\n',
        "app/features/export/domain/e.h": '#include "features/layers/domain/l.h"\n#include "../domain/e2.h"\n',
        "app/features/export/domain/e2.h": "",
        "app/features/export/presentation/s.cpp": '#include "app/app_main.h"\n',
        "app/app/wiring.h": '#include "features/export/domain/e.h"\n',
        "linux/runner/main.cpp": '#include "app_main.h"\n',
        "app/app_main.h": "",
    }
    r = analyse(files)
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got}, want {want}")

    expect("feature pairs", r["feature_pairs"], [
        ("features/captions", "features/layers"), ("features/editor", "features/captions"),
        ("features/export", "features/layers"), ("features/layers", "features/editor")])
    expect("upward", r["upward"], [("features/export", "app"), ("model", "features/editor")])
    expect("cycles", r["groups"], [["features/captions", "features/editor", "features/layers"]])
    expect("mutual", r["mutual"], [])
    expect("widgets", r["widgets"], [("features/layers", "features/editor")])
    expect("against the order", against_order(r["feature_pairs"], ["layers", "captions", "editor", "export"]),
           [("features/layers", "features/editor")])
    expect("missing from the order", against_order(r["feature_pairs"], ["captions", "editor", "export"]),
           [("features/captions", "features/layers"), ("features/export", "features/layers")])
    expect("check", [p.split(" (")[0] for p in check(r)], [
        "cycle features/captions -> features/layers", "cycle features/editor -> features/captions",
        "cycle features/layers -> features/editor", "up features/export -> app", "up model -> features/editor"])
    clean = analyse({
        "app/model/time.h": "",
        "app/features/engine/domain/e.h": '#include "model/time.h"\n',
        "app/features/editor/domain/x.h": '#include "features/engine/domain/e.h"\n',
        "app/app/wiring.h": '#include "features/editor/domain/x.h"\n',
    })
    expect("clean check", check(clean), [])
    # engine comes first in the order: an include of a later feature fails without any cycle.
    against = analyse({
        "app/features/engine/domain/e.h": '#include "features/captions/domain/c.h"\n',
        "app/features/captions/domain/c.h": "",
    })
    expect("against check", [p.split(" (")[0] for p in check(against)],
           ["against the order features/engine -> features/captions"])
    mutual = analyse({
        "app/features/engine/domain/e.h": '#include "features/editor/domain/x.h"\n',
        "app/features/editor/domain/x.h": '#include "features/engine/domain/e.h"\n',
    })
    expect("mutual pair", mutual["mutual"], [("features/editor", "features/engine")])
    expect("mutual check", [p.split(" (")[0] for p in check(mutual)],
           ["cycle features/editor -> features/engine", "cycle features/engine -> features/editor"])
    for f in failures:
        print(f)
    print("feature_deps self-test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    files = gather(ROOT)
    result = analyse(files)
    if argv[1:] == ["--check"]:
        problems = check(result)
        for p in problems:
            print(p)
        if problems:
            print("feature_deps: a feature includes one at or after it in the order, or a layer above it; move "
                  "the shared value down (model/, core/ or the lower feature) or hand it in through a seam "
                  "filled in app/app/", file=sys.stderr)
            return 1
        return 0
    if argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    report(result, files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
