// Turns the message tables (tab-separated, one row per key, one column per
// language) into the C++ of the L10n catalog and of the settings string table.
//
//   l10n_gen <output folder> <table.tsv>...
//
// Catalog tables ("catalog_*.tsv") have the header  key en es fr it nl.
// Settings tables ("settings*.tsv") have the header key fr en nl es it.
// A catalog key is either a plain name ("edCut"), a formatter with its
// signature ("edCapWord(text word)", "renderUploading(int index, int total)")
// or one form of a plural formatter ("projectClips.zero(int count)").
// Templates name their arguments in braces ("Cut at {time}"). Texts may use
// \n, \t and \\ escapes. Lines starting with '#' and blank lines are skipped.
//
// Any fault (missing or empty text, duplicate key, a placeholder missing,
// repeated or out of order in one language) stops the build with the file and
// line, so a catalog that builds is complete by construction.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kCatalogLangs = {"en", "es", "fr", "it", "nl"};
const std::vector<std::string> kSettingsLangs = {"fr", "en", "nl", "es", "it"};

struct Fail {
  std::string msg;
};

[[noreturn]] void fail(const std::string& where, const std::string& msg) {
  throw Fail{where + ": " + msg};
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" ");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" ");
  return s.substr(b, e - b + 1);
}

std::string unescape(const std::string& s, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) fail(where, "dangling backslash");
    char n = s[++i];
    if (n == 'n') out += '\n';
    else if (n == 't') out += '\t';
    else if (n == '\\') out += '\\';
    else fail(where, std::string("unknown escape \\") + n);
  }
  return out;
}

// C++ string literal; every non-ASCII byte is written as an octal escape so the
// generated file is plain ASCII and independent of the compiler's charset.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else if (c == '?') {
      out += "\\?";  // no trigraphs
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool isIdent(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A key that is a C++ keyword ("delete", "export") gets a trailing underscore
// as its member name; names of the catalog's own members are refused.
const std::set<std::string> kKeywords = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"};
const std::set<std::string> kReserved = {"localeName", "of", "current", "setCurrent", "text", "fill",
                                         "pluralSlot", "strings_", "language_", "L10n"};

std::string memberName(const std::string& key) { return kKeywords.count(key) ? key + "_" : key; }

struct Arg {
  std::string type;  // "int" or "text"
  std::string name;
};

struct Form {
  std::vector<std::string> texts;  // per catalog language, placeholders replaced by {0}, {1}…
  int slot = -1;
};

struct Message {
  std::string key;
  bool formatter = false;
  std::vector<Arg> args;
  std::map<std::string, Form> forms;  // "" for a single template; zero / one / other for plurals
  int plain = -1;                     // slot of a plain text
  std::vector<std::string> plainTexts;
  std::string where;
};

// Rewrites "{name}" placeholders into positional "{i}" and checks that each
// argument appears exactly once, in declaration order.
// The zero form of a plural may leave the count out ("no clips").
std::string positional(const std::string& text, const std::vector<Arg>& args, const std::string& where,
                       bool countOptional) {
  std::string out;
  size_t next = 0;
  if (countOptional && text.find("{" + args[0].name + "}") == std::string::npos) next = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') fail(where, "stray '}' in \"" + text + "\"");
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    size_t close = text.find('}', i);
    if (close == std::string::npos) fail(where, "unclosed '{' in \"" + text + "\"");
    std::string name = text.substr(i + 1, close - i - 1);
    if (next >= args.size() || args[next].name != name)
      fail(where, "placeholder {" + name + "} out of order or unknown in \"" + text + "\"");
    out += '{';
    out += std::to_string(next);
    out += '}';
    ++next;
    i = close;
  }
  if (next != args.size()) fail(where, "not every argument is used in \"" + text + "\"");
  return out;
}

void parseSignature(const std::string& cell, std::string& key, std::string& form, bool& formatter,
                    std::vector<Arg>& args, const std::string& where) {
  size_t open = cell.find('(');
  std::string head = open == std::string::npos ? cell : cell.substr(0, open);
  formatter = open != std::string::npos;
  size_t dot = head.find('.');
  key = dot == std::string::npos ? head : head.substr(0, dot);
  form = dot == std::string::npos ? "" : head.substr(dot + 1);
  if (!isIdent(key)) fail(where, "bad key \"" + cell + "\"");
  if (kReserved.count(key)) fail(where, "key \"" + key + "\" clashes with a member of the catalog");
  if (!form.empty() && form != "zero" && form != "one" && form != "other")
    fail(where, "unknown plural form \"" + form + "\"");
  if (!form.empty() && !formatter) fail(where, "a plural form needs a signature");
  if (!formatter) return;
  if (cell.back() != ')') fail(where, "bad signature \"" + cell + "\"");
  std::string inner = cell.substr(open + 1, cell.size() - open - 2);
  std::stringstream ss(inner);
  std::string part;
  while (std::getline(ss, part, ',')) {
    std::stringstream ps(trim(part));
    Arg a;
    ps >> a.type >> a.name;
    if ((a.type != "int" && a.type != "text") || !isIdent(a.name))
      fail(where, "bad argument \"" + part + "\"");
    args.push_back(a);
  }
  if (args.empty()) fail(where, "a formatter needs arguments");
}

struct Table {
  std::vector<std::string> header;  // languages in column order
  std::vector<std::pair<std::vector<std::string>, std::string>> rows;  // cells, where
};

Table readTable(const std::string& path, const std::vector<std::string>& langs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Fail{"cannot read " + path};
  Table t;
  std::string line;
  int n = 0;
  bool haveHeader = false;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trim(line).empty() || line[0] == '#') continue;
    std::string where = path + ":" + std::to_string(n);
    auto cells = splitTabs(line);
    if (!haveHeader) {
      std::vector<std::string> want = {"key"};
      want.insert(want.end(), langs.begin(), langs.end());
      if (cells != want) fail(where, "header must be: key, then the languages in the usual order");
      haveHeader = true;
      continue;
    }
    if (cells.size() != langs.size() + 1)
      fail(where, "expected " + std::to_string(langs.size() + 1) + " columns, found " +
                      std::to_string(cells.size()));
    for (size_t i = 1; i < cells.size(); ++i) {
      cells[i] = unescape(cells[i], where);
      if (trim(cells[i]).empty()) fail(where, "empty text for " + langs[i - 1]);
      if (cells[i] != trim(cells[i])) fail(where, "surrounding spaces in the " + langs[i - 1] + " text");
    }
    cells[0] = trim(cells[0]);
    t.rows.push_back({cells, where});
  }
  if (!haveHeader) fail(path, "no header");
  return t;
}

void writeIfChanged(const std::string& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw Fail{"cannot write " + path};
}

std::string baseName(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

std::string cppArgs(const std::vector<Arg>& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += (args[i].type == "int" ? "int " : "const QString& ") + args[i].name;
  }
  return s;
}

std::string argList(const std::vector<Arg>& args) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += args[i].type == "int" ? "QString::number(" + args[i].name + ")" : args[i].name;
  }
  return s;
}

void generateSettings(const std::vector<std::string>& files, const std::string& outDir) {
  std::ostringstream cpp;
  cpp << "// Generated by tools/l10n/l10n_gen from app/l10n/messages. Do not edit.\n"
      << "#include \"l10n/settings_strings_data.h\"\n\n"
      << "namespace tessaro::settings_strings_data {\n";
  std::set<std::string> seen;
  for (const char* table : {"settings", "settings_actions"}) {
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
    for (const auto& f : files) {
      // The main table gathers every settings*.tsv but the action labels.
      const std::string base = baseName(f);
      const bool mine = std::string(table) == "settings"
                            ? base.rfind("settings", 0) == 0 && base != "settings_actions.tsv"
                            : base == std::string(table) + ".tsv";
      if (!mine) continue;
      Table t = readTable(f, kSettingsLangs);
      for (auto& [cells, where] : t.rows) {
        if (!seen.insert(cells[0]).second) fail(where, "duplicate settings key " + cells[0]);
        rows.push_back({cells[0], std::vector<std::string>(cells.begin() + 1, cells.end())});
      }
    }
    std::sort(rows.begin(), rows.end());
    std::string name = std::string(table) == "settings" ? "kMain" : "kActions";
    cpp << "\nconst Row " << name << "Rows[] = {\n";
    for (auto& [key, texts] : rows) {
      cpp << "  {" << literal(key) << ", {";
      for (size_t i = 0; i < texts.size(); ++i) cpp << (i ? ", " : "") << literal(texts[i]);
      cpp << "}},\n";
    }
    if (rows.empty()) cpp << "  {nullptr, {}},\n";
    cpp << "};\nconst std::span<const Row> " << name << "(" << name << "Rows, " << rows.size() << ");\n";
  }
  cpp << "\n}  // namespace tessaro::settings_strings_data\n";
  writeIfChanged(outDir + "/settings_strings_tables.cpp", cpp.str());
}

void generateCatalog(const std::vector<std::string>& files, const std::string& outDir) {
  std::vector<Message> messages;
  std::map<std::string, size_t> index;
  for (const auto& f : files) {
    if (baseName(f).rfind("catalog", 0) != 0) continue;
    Table t = readTable(f, kCatalogLangs);
    for (auto& [cells, where] : t.rows) {
      std::string key, form;
      bool formatter = false;
      std::vector<Arg> args;
      parseSignature(cells[0], key, form, formatter, args, where);
      std::vector<std::string> texts(cells.begin() + 1, cells.end());
      auto it = index.find(key);
      if (it == index.end()) {
        index[key] = messages.size();
        Message m;
        m.key = key;
        m.formatter = formatter;
        m.args = args;
        m.where = where;
        messages.push_back(m);
        it = index.find(key);
      }
      Message& m = messages[it->second];
      if (!formatter) {
        if (m.formatter || m.plain >= 0 || !m.plainTexts.empty()) fail(where, "duplicate key " + key);
        m.plainTexts = texts;
        continue;
      }
      if (!m.formatter) fail(where, "duplicate key " + key);
      if (m.args.size() != args.size()) fail(where, "signature differs from " + m.where);
      for (size_t i = 0; i < args.size(); ++i)
        if (m.args[i].type != args[i].type || m.args[i].name != args[i].name)
          fail(where, "signature differs from " + m.where);
      if (m.forms.count(form)) fail(where, "duplicate form of " + key);
      if (!m.forms.empty() && (m.forms.count("") || form.empty()))
        fail(where, "mixes plural forms and a single template: " + key);
      Form fm;
      for (size_t l = 0; l < texts.size(); ++l)
        fm.texts.push_back(positional(texts[l], args, where + " (" + kCatalogLangs[l] + ")", form == "zero"));
      m.forms[form] = fm;
    }
  }
  for (auto& m : messages) {
    if (m.formatter && !m.forms.count("") && (!m.forms.count("one") || !m.forms.count("other")))
      fail(m.where, "plural " + m.key + " needs at least the one and other forms");
    if (m.formatter && !m.forms.count("") && (m.args.empty() || m.args[0].type != "int"))
      fail(m.where, "plural " + m.key + " must take its count first");
  }
  std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.key < b.key; });

  // Slots: plain messages first, then every formatter template.
  int slot = 0;
  for (auto& m : messages)
    if (!m.formatter) m.plain = slot++;
  for (auto& m : messages)
    for (auto& [name, f] : m.forms) f.slot = slot++;
  const int total = slot;

  std::ostringstream inc;
  inc << "// Generated by tools/l10n/l10n_gen from app/l10n/messages. Do not edit.\n"
      << "// Members of class L10n, one per message key.\n";
  for (auto& m : messages) {
    if (m.formatter)
      inc << "QString " << memberName(m.key) << "(" << cppArgs(m.args) << ") const;\n";
    else
      inc << "const QString& " << memberName(m.key) << "() const { return text(" << m.plain << "); }\n";
  }
  writeIfChanged(outDir + "/l10n_members.inc", inc.str());

  std::ostringstream cpp;
  cpp << "// Generated by tools/l10n/l10n_gen from app/l10n/messages. Do not edit.\n"
      << "#include \"l10n/l10n.h\"\n#include \"l10n/l10n_data.h\"\n\n"
      << "namespace tessaro::l10n_data {\n\n"
      << "const int kSlotCount = " << total << ";\n\n";
  for (size_t l = 0; l < kCatalogLangs.size(); ++l) {
    cpp << "static const char* const k_" << kCatalogLangs[l] << "[" << total << "] = {\n";
    std::vector<std::string> bySlot(total);
    for (auto& m : messages) {
      if (!m.formatter) bySlot[m.plain] = m.plainTexts[l];
      for (auto& [name, f] : m.forms) bySlot[f.slot] = f.texts[l];
    }
    for (auto& s : bySlot) cpp << "  " << literal(s) << ",\n";
    cpp << "};\n\n";
  }
  cpp << "const char* const* const kTexts[" << kCatalogLangs.size() << "] = {";
  for (size_t l = 0; l < kCatalogLangs.size(); ++l) cpp << (l ? ", " : "") << "k_" << kCatalogLangs[l];
  cpp << "};\n\n";

  std::vector<std::string> entries;
  for (auto& m : messages) {
    std::string sig;
    for (size_t i = 0; i < m.args.size(); ++i) sig += (i ? "," : "") + m.args[i].type;
    if (!m.formatter) {
      entries.push_back("{" + literal(m.key) + ", \"\", \"\", " + std::to_string(m.plain) + "}");
      continue;
    }
    for (auto& [name, f] : m.forms)
      entries.push_back("{" + literal(m.key) + ", " + literal(name) + ", " + literal(sig) + ", " +
                        std::to_string(f.slot) + "}");
  }
  cpp << "static const Entry kEntryRows[] = {\n";
  for (auto& e : entries) cpp << "  " << e << ",\n";
  cpp << "};\nconst std::span<const Entry> kEntries(kEntryRows, " << entries.size() << ");\n\n"
      << "}  // namespace tessaro::l10n_data\n\nnamespace tessaro {\n\n";
  for (auto& m : messages) {
    if (!m.formatter) continue;
    cpp << "QString L10n::" << memberName(m.key) << "(" << cppArgs(m.args) << ") const {\n";
    if (m.forms.count("")) {
      cpp << "  return fill(" << m.forms.at("").slot << ", {" << argList(m.args) << "});\n";
    } else {
      int zero = m.forms.count("zero") ? m.forms.at("zero").slot : -1;
      cpp << "  return fill(pluralSlot(" << m.args[0].name << ", " << zero << ", " << m.forms.at("one").slot
          << ", " << m.forms.at("other").slot << "), {" << argList(m.args) << "});\n";
    }
    cpp << "}\n\n";
  }
  cpp << "}  // namespace tessaro\n";
  writeIfChanged(outDir + "/l10n_tables.cpp", cpp.str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: l10n_gen <output folder> <table.tsv>...\n";
    return 2;
  }
  std::string outDir = argv[1];
  std::vector<std::string> files(argv + 2, argv + argc);
  std::sort(files.begin(), files.end());
  try {
    generateCatalog(files, outDir);
    generateSettings(files, outDir);
  } catch (const Fail& f) {
    std::cerr << "l10n_gen: " << f.msg << "\n";
    return 1;
  }
  return 0;
}
