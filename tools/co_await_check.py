#!/usr/bin/env python3
"""Finds co_await expressions that GCC 12 can compile into a double free.

GCC 12 mishandles temporaries that live in the same full-expression as a co_await: a
default argument, a string literal turned into a std::string, a lambda, a braced value or
the result of another call passed straight into the awaited call can be destroyed twice.
The rule: name every temporary in a local before the co_await, and pass every argument
of the awaited call explicitly.

    tools/co_await_check.py [folders...]   (default: the source folders of the repository)
    tools/co_await_check.py --self-test    (the check's own table of cases)

Reports each offending expression as file:line and exits 1 when it finds any. An argument
passes when it is a name (a.b, p->c, ns::k, *p, &x), std::move of a name, a number, true,
false, nullptr or this. Numbers are allowed because a value without a destructor cannot
be freed twice.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["app", "toolkit", "packages", "linux", "tests", "bench"]
EXTS = (".cpp", ".h", ".hpp", ".cc")

NAME = r"[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*"
SIMPLE_NAME = rf"(?:[&*]\s*)*(?:this\s*->\s*)?{NAME}(?:\s*(?:\.|->)\s*{NAME})*"
SIMPLE = re.compile(
    rf"^(?:{SIMPLE_NAME}|std\s*::\s*move\s*\(\s*{SIMPLE_NAME}\s*\)|-?[0-9][\w.']*|true|false|nullptr|this)$")
KEYWORDS = {"if", "while", "for", "switch", "return", "co_return", "co_await", "co_yield", "sizeof", "catch",
            "decltype", "alignof", "static_assert", "new", "delete", "throw", "else", "do", "case"}


LEXEMES = re.compile(r"//[^\n]*|/\*.*?\*/|R\"([^(\s]*)\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"|(?<![\w'])'(?:\\.|[^'\\\n])*'",
                     re.S)


def strip(text):
    """Blanks comments and the insides of string and character literals, keeping lines."""
    def blank(m):
        s = m.group(0)
        if s.startswith("/"):
            return re.sub(r"[^\n]", " ", s)
        quote = '"' if s.startswith(("R", '"')) else "'"
        return quote + re.sub(r"[^\n]", " ", s[1:-1]) + quote
    return LEXEMES.sub(blank, text)


def closing(text, i):
    """Index just past the bracket that closes the one at text[i]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = [pairs[text[i]]]
    j = i + 1
    while j < len(text) and stack:
        ch = text[j]
        if ch in pairs:
            stack.append(pairs[ch])
        elif ch in ")]}":
            if ch != stack[-1]:
                return -1
            stack.pop()
        j += 1
    return j if not stack else -1


def split_args(inner):
    """Top-level comma-separated parts of an argument list (angle brackets counted loosely)."""
    parts, depth, cur = [], 0, []
    for k, ch in enumerate(inner):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "<" and re.search(r"[\w>]\s*$", inner[:k]) and re.match(r"\s*[\w:]", inner[k + 1:]) \
                and not re.search(r"\s$", inner[:k]):
            depth += 1
        elif ch == ">" and depth > 0 and not inner[k - 1] == "-":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    if "".join(cur).strip():
        parts.append("".join(cur))
    return [p.strip() for p in parts]


def template_end(text, i):
    """Past the '>' matching the '<' at text[i], when it closes a template argument list."""
    depth = 0
    for j in range(i, min(len(text), i + 400)):
        ch = text[j]
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
            if depth == 0:
                return j + 1
        elif ch in ";{}" or text.startswith("&&", j) or text.startswith("||", j):
            return -1
    return -1


def operand_calls(text, i):
    """The calls of the postfix expression starting at text[i]: (name, args, position)."""
    calls = []
    n = len(text)
    last_name = None

    def skip(k):
        while k < n and text[k].isspace():
            k += 1
        return k

    i = skip(i)
    if i < n and text[i] == "(":
        end = closing(text, i)
        if end < 0:
            return calls
        calls.extend(operand_calls(text, i + 1))
        i = end
    elif i < n and text[i] == "[":
        calls.append(("<lambda>", ["<lambda>"], i))
        return calls
    else:
        m = re.match(NAME, text[i:])
        if not m:
            return calls
        last_name = re.split(r"\s*::\s*", m.group(0))[-1]
        i += m.end()
    while True:
        i = skip(i)
        if i >= n:
            break
        ch = text[i]
        if ch == "<" and last_name:
            end = template_end(text, i)
            if end < 0:
                break
            i = end
        elif ch in "({":
            end = closing(text, i)
            if end < 0:
                break
            calls.append((last_name or "", split_args(text[i + 1:end - 1]), i))
            last_name = None
            i = end
        elif ch == "[":
            end = closing(text, i)
            if end < 0:
                break
            i = end
        elif text.startswith("->", i) or ch == "." or text.startswith("::", i):
            i += 2 if ch != "." else 1
            m = re.match(r"\s*(~?[A-Za-z_]\w*)", text[i:])
            if not m:
                break
            last_name = m.group(1)
            i += m.end()
        else:
            break
    return calls


DECL = re.compile(r"(?:[\w>&*]\s+|[&*>]\s*)([A-Za-z_]\w*)\s*\(")


def index_defaults(files):
    """name -> [(total, required)] for declarations with default arguments, plus the same
    names' declarations without any."""
    decls = {}
    for text in files.values():
        for m in DECL.finditer(text):
            name = m.group(1)
            if name in KEYWORDS:
                continue
            # A call after a keyword (co_await f(x);) looks like a declaration; skip it.
            word = re.search(r"([A-Za-z_]\w*)\s*$", text[max(0, m.start() - 30):m.start(1)])
            if word and word.group(1) in KEYWORDS:
                continue
            open_at = m.end() - 1
            end = closing(text, open_at)
            if end < 0:
                continue
            after = text[end:end + 40]
            if not re.match(r"\s*(const\b|override\b|noexcept\b|final\b|->|;|\{|=\s*(0|default|delete)\b|:)", after):
                continue
            params = split_args(text[open_at + 1:end - 1])
            if params == ["void"]:
                params = []
            defaults = [p for p in params if re.search(r"(?<![=!<>])=(?!=)", p)]
            if not all(re.match(r"^[\w:<>,\s&*.()\[\]]+?\s*[&*\s]\s*[A-Za-z_]\w*(\s*=.*)?$", p, re.S)
                       for p in params):
                continue
            decls.setdefault(name, []).append((len(params), len(params) - len(defaults)))
    return {k: v for k, v in decls.items() if any(t != r for t, r in v)}


def relies_on_default(name, argc, defaults):
    shapes = defaults.get(name)
    if not shapes:
        return False
    if any(total == argc for total, _ in shapes):
        return False
    return any(required <= argc < total for total, required in shapes)


def gather(paths):
    files = {}
    for top in paths:
        full = os.path.join(ROOT, top) if not os.path.isabs(top) else top
        if os.path.isfile(full):
            walk = [(os.path.dirname(full), [], [os.path.basename(full)])]
        else:
            walk = os.walk(full)
        for folder, dirs, names in walk:
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            for nm in names:
                if nm.endswith(EXTS):
                    p = os.path.join(folder, nm)
                    with open(p, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(p, ROOT)] = strip(f.read())
    return files


# Expressions the check must report (True) or pass (False), run by --self-test.
CASES = [
    ('Task<int> make(std::string n, int w, Opts o = {});\nTask<> f() { co_await make(name, 1); }', True),
    ('Task<int> make(std::string n, int w, Opts o = {});\nTask<> f() { co_await make(name, 1, options); }', False),
    ('Task<> f() { auto r = co_await api->request("GET", path); }', True),
    ('Task<> f() { co_await tk::delay(tk::Millis(400)); }', True),
    ('Task<> f() { co_await kitNameDialog(ctx, l10n.title(), initial); }', True),
    ('Task<> f() { co_await [x]() -> Task<> { co_return; }(); }', True),
    ('Task<> f() { co_await openHomePanel(HomePanel::save, std::move(text), self->parent_); }', False),
    ('Task<> f() { co_await std::move(task); }', False),
    ('Task<> f() { auto v = co_await engine->loudness(source->id, *path, 20); }', False),
    ('Task<> f() { co_await qCoro(raw, &QNetworkReply::finished); }', False),
    ('Task<> f() {\n  // co_await make("x");\n  log("co_await g(h())");\n}', False),
]


def self_test():
    failed = 0
    for code, expected in CASES:
        found = bool(check({"case.cpp": strip(code)}, {"case.cpp": strip(code)}))
        if found != expected:
            failed += 1
            print(f"self-test: {'missed' if expected else 'wrongly reported'}: {code!r}")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    targets = argv[1:] or FOLDERS
    # Default arguments are looked up across every folder, whichever ones are checked.
    every = gather(FOLDERS)
    chosen = gather(targets) if argv[1:] else every
    defaults_from = dict(every)
    defaults_from.update(chosen)
    findings = [f for f in check(chosen, defaults_from)]
    for f in findings:
        print(f)
    if findings:
        print(f"co_await check: {len(findings)} expression(s) to fix: name the temporary or the "
              f"default argument in a local before the co_await", file=sys.stderr)
        return 1
    return 0


def check(chosen, index_from):
    defaults = index_defaults(index_from)
    findings = []
    for path, text in sorted(chosen.items()):
        for m in re.finditer(r"\bco_await\b", text):
            line = text.count("\n", 0, m.start()) + 1
            for name, args, _ in operand_calls(text, m.end()):
                bad = [a for a in args if a and not SIMPLE.match(a)]
                if name == "<lambda>":
                    findings.append(f"{path}:{line}: co_await on a lambda made in the same expression")
                elif bad:
                    shown = re.sub(r"\s+", " ", bad[0])[:60]
                    findings.append(f"{path}:{line}: co_await passes a temporary to {name}(): {shown}")
                elif relies_on_default(name, len([a for a in args if a]), defaults):
                    findings.append(f"{path}:{line}: co_await relies on a default argument of {name}()")
    return findings


if __name__ == "__main__":
    sys.exit(main(sys.argv))
