// What a run prints reaches the page exactly as Deno prints it to a terminal: for each script
// of a corpus, the text of a run through the host (its "eval-out" and "eval-err" lines joined
// in the order they arrived) equals what the same Deno prints under a pseudo-terminal
// (util-linux `script`), colours, order and exit code included. The same script run with its
// standard output and standard error on two files tells which stream each line belongs to.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/jsrunner.h"
#include "support/fake_app.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace mt = mavlin::testing;

// A script run from standard input is named this in stack traces; the reference runs the same
// code from a file. Both names become kScriptToken, and both runs share one folder.
constexpr std::string_view kStdinName = "$deno$stdin.mts";
// A bare name, because the reference commands change into the script's folder first. Replacing it
// leaves the folder in front of it in a stack trace, so that part is still compared.
constexpr std::string_view kFileName = "script.mts";
constexpr std::string_view kScriptToken = "<script>";

// The search goes on behind the text just put in, so `to` may contain `from`: quoted() replaces
// one quote by a string with three quotes in it, and the loop still ends. `from` must not be
// empty, since an empty string is found at every position and the loop would go on for ever.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of the text. Between single quotes the quote alone is special, so it is
// written as a closing quote, an escaped quote and an opening one: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) { return "'" + replace_all(text, "'", "'\\''") + "'"; }

// What both reference_run and host_run return, to be compared field by field. `text` keeps the
// order across the streams, which `out` and `err` cannot show; they keep the stream, which `text`
// cannot.
struct Printed {
  std::string text;  // both streams, as they arrived
  std::string out;
  std::string err;
  // Stays -1 when host_run gets no exit code, because the start failed or no exit was reported.
  int exit_code = -1;
};

// The environment a run gets from the host, without the console channel: colours as the
// host's runs get them (FORCE_COLOR unless NO_COLOR is set).
std::string reference_environment() {
  // Builds the NAME=value arguments for `env`. Quoting keeps an entry with spaces in it one
  // argument, and the space after each entry lets the command follow directly.
  std::string assignments;
  for (const auto& entry : mavlin::host::run_environment())
    if (!entry.starts_with("MAVLIN_CONSOLE_FD=")) assignments += quoted(entry) + " ";
  return assignments;
}

// std::system returns a wait status, not an exit code, so a script's 7 has to be unpacked before
// it can be compared with the host's 7. A status that is no normal exit becomes -1.
int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Deno run on the script as a file in `folder`, once under a pseudo-terminal (the terminal's
// CRLF becomes LF) and once with its standard output and standard error on files.
Printed reference_run(const fs::path& folder, const std::string& code) {
  mt::TempFolder::write_to(folder / kFileName, code);
  const std::string deno = (mt::test_binary_folder() / "deno").string();
  // Quoted for one shell. The terminal run passes this whole string through quoted() again,
  // because `script -c` hands it to a second shell; the run into files uses it as it is.
  const std::string run = quoted(deno) + " run -A --no-prompt " + std::string(kFileName);
  // The folder change places the relative names in the commands, the script's and the two output
  // files', in `folder`; with && a failed cd starts no Deno and gives a nonzero exit code.
  const std::string prefix = "cd " + quoted(folder.string()) + " && env " + reference_environment();
  const fs::path terminal = folder / "terminal.txt";
  Printed printed;
  // `script` copies what the pseudo-terminal shows to its own standard output, which goes to
  // terminal.txt; its log is not needed and goes to /dev/null. -q leaves out its start and end
  // messages, which would spoil the comparison, and -e makes it return the command's exit code,
  // without which the ExitCode case would see 0 and not 7.
  printed.exit_code =
      run_shell(prefix + "script -qec " + quoted(run) + " /dev/null > " + quoted(terminal.string()) + " 2>&1 < /dev/null");
  printed.text = replace_all(read_file(terminal), "\r\n", "\n");
  // A terminal merges the two streams, so the split has to come from a second run. That run tells
  // something about the first only if the script behaves alike both times, and the equal exit code
  // is a sign of that.
  const int piped_exit = run_shell(prefix + run + " > out.txt 2> err.txt < /dev/null");
  EXPECT_EQ(piped_exit, printed.exit_code) << "the script does not end alike in a terminal and into files";
  printed.out = read_file(folder / "out.txt");
  printed.err = read_file(folder / "err.txt");
  for (std::string* text : {&printed.text, &printed.out, &printed.err})
    *text = replace_all(*text, kFileName, kScriptToken);
  return printed;
}

Printed host_run(const fs::path& folder, const std::string& code) {
  auto app = mt::FakeApp::create();
  auto settings = mt::test_run_settings();
  // The reference runs in this folder too; with another one, paths in stack traces would differ.
  settings.working_folder = folder;
  Printed printed;
  auto pid = mavlin::host::eval_js(app, code, settings);
  EXPECT_TRUE(pid.ok()) << pid.error();
  // Without a started run there is no end to wait for; the empty result with exit code -1 goes
  // back at once.
  if (!pid.ok()) return printed;
  // Events read before the run is gone could lack the end of the output or the exit code. After a
  // timeout the function goes on, so the comparison shows what had arrived.
  EXPECT_TRUE(app->wait_for_gone(1, std::chrono::seconds(120))) << "the run did not end";
  // One pass over both streams' events in their recorded order, which joining each stream by
  // itself would lose.
  for (const auto& event : app->events()) {
    if (event.name == "eval-out" || event.name == "eval-err") printed.text += event.payload.get<std::string>();
  }
  printed.out = app->joined("eval-out");
  printed.err = app->joined("eval-err");
  const auto codes = app->exit_codes();
  if (!codes.empty()) printed.exit_code = codes.back();
  for (std::string* text : {&printed.text, &printed.out, &printed.err})
    *text = replace_all(*text, kStdinName, kScriptToken);
  return printed;
}

struct CorpusCase {
  // Becomes part of the test's name through the generator at the end, so it must be unique in the
  // corpus and hold nothing but letters, digits and underscores, as GoogleTest demands.
  std::string name;
  std::string code;  // every line it prints ends with a line feed, so lines of the two streams keep their order
};

// GoogleTest picks this up by argument-dependent lookup when it prints the parameter; without it a
// failure would show the object's raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

class ConsoleFidelityTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(ConsoleFidelityTest, PrintsWhatDenoPrintsToATerminal) {
  const CorpusCase& c = GetParam();
  mt::TempFolder folder;
  const Printed expected = reference_run(folder.path(), c.code);
  const Printed got = host_run(folder.path(), c.code);
  // Two empty texts would compare equal, so a reference without output has to be caught here.
  EXPECT_FALSE(expected.text.empty()) << "the reference printed nothing";
  // A line sent to the wrong stream at the right moment passes this check and fails the next two.
  EXPECT_EQ(got.text, expected.text);
  EXPECT_EQ(got.out, expected.out) << "standard output";
  EXPECT_EQ(got.err, expected.err) << "standard error";
  EXPECT_EQ(got.exit_code, expected.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ConsoleFidelityTest,
    ::testing::Values(
        CorpusCase{"Primitives", R"js(
console.log("plain", "two words", "", "tab\there", "ünïcödé ✓ 😀", "lone \ud800 surrogate");
console.log(42, -0, 0.1 + 0.2, 1e21, NaN, -Infinity, 0x7fffffff);
console.log(12345678901234567890n, -1n, 0n);
console.log(Symbol("tag"), Symbol(), Symbol.iterator, Symbol.for("registered"));
console.log(true, false, null, undefined);
console.log(["a string", 1, 2n, Symbol("s"), null, undefined, true]);
console.log("\x1b[35mmagenta written by the script\x1b[0m");
)js"},
        CorpusCase{"ObjectsAndCollections", R"js(
console.log({ a: 1, b: "two", c: [1, 2, 3], d: { e: { f: { g: { h: { i: 1 } } } } } });
console.log([[1, [2, [3, [4, [5, [6]]]]]], [], [[]]]);
console.log(Array.from({ length: 120 }, (_, i) => i));
console.log(["x".repeat(30), "y".repeat(30), "z".repeat(30)]);
console.log(new Map([["k", 1], [{ o: 1 }, [2]], [3, new Map([["inner", true]])]]));
console.log(new Set([1, "two", [3], new Set([4])]));
console.log(new WeakMap(), new WeakSet(), new Uint8Array([1, 2, 255]), new Float64Array(3), new ArrayBuffer(4));
const circular = { name: "loop" }; circular.self = circular;
console.log(circular);
const bare = Object.create(null); bare.key = "no prototype";
console.log(bare, { [Symbol("sym")]: 1, "quoted key": 2, 3: 3 });
console.log(new Date(0), /re[g]ex/gi, function named() {}, () => {}, class Shape {}, async function* gen() {});
console.log({ get lazy() { return 1; }, set lazy(v) {} }, Object.freeze({ frozen: true }));
console.log([undefined, , null], new Array(5), [1, 2, 3].entries(), new Map([[1, 2]]).keys());
console.log(Promise.resolve(4), new Promise(() => {}), Promise.reject(new Error("handled")).catch(() => {}) && 0);
)js"},
        CorpusCase{"ClassInstances", R"js(
class Point { constructor(x, y) { this.x = x; this.y = y; } }
class Point3 extends Point { #hidden = 1; z = 3; }
class Tagged { get [Symbol.toStringTag]() { return "Custom"; } }
class Inspected { [Symbol.for("Deno.customInspect")]() { return "custom text"; } }
console.log(new Point(1, 2), new Point3(4, 5), new Tagged(), new Inspected());
console.log([new Point(0, 0)], { p: new Point(1, 1) }, new (class {})());
)js"},
        CorpusCase{"Errors", R"js(
function thrower() { throw new TypeError("bad type"); }
try { thrower(); } catch (e) { console.log(e); console.error(e); }
console.log(new Error("with cause", { cause: new RangeError("the cause") }));
console.log(new AggregateError([new Error("one"), new Error("two")], "many"));
class AppError extends Error { constructor(m) { super(m); this.name = "AppError"; this.code = 7; } }
console.log(new AppError("custom"), { nested: new Error("inside") });
const noStack = new Error("no stack"); noStack.stack = undefined;
console.log(noStack, [new Error("in array")]);
)js"},
        CorpusCase{"FormatSpecifiers", R"js(
console.log("%s|%s|%s", "str", 42, { o: 1 }, "extra", 7);
console.log("%d %i %f", 42.9, 42.9, 42.9);
console.log("%d %i %f", "12px", 10n, "x");
console.log("%o", { a: [1, { b: 2 }], f() {} });
console.log("%O", { a: [1, { b: 2 }], f() {} });
console.log("%c styled %c reset", "color: red; font-weight: bold", "", "after");
console.log("%c background", "background-color: blue; color: white; text-decoration: underline");
console.log("100%% done, %s missing %d", "one");
console.log("%j %x unknown", 1, 2);
console.error("%s to standard error: %o", "formatted", [1, 2]);
)js"},
        CorpusCase{"Levels", R"js(
console.log("log"); console.info("info"); console.debug("debug");
console.warn("warn", { level: 2 }); console.error("error", [3]);
console.dir({ a: { b: { c: { d: { e: 1 } } } } });
console.dir({ a: { b: { c: 1 } } }, { depth: 0 });
console.dir("a string", { colors: false });
console.dirxml({ x: 1 }, "dirxml");
console.log(); console.error();
)js"},
        CorpusCase{"Tables", R"js(
console.table([{ a: 1, b: "x" }, { a: 2, c: true }]);
console.table({ row1: { col: 1 }, row2: { col: 2, other: [1, 2] } });
console.table([[1, 2], [3, 4, 5]]);
console.table([{ a: 1, b: 2 }], ["b"]);
console.table(new Map([["k", { v: 1 }]]));
console.table("not tabular"); console.table(5);
console.table(["é", "日本語", "😀"]);
)js"},
        CorpusCase{"Groups", R"js(
console.group("outer");
console.log("one level");
console.group();
console.log({ multi: "line", object: { with: ["nested", "values"], and: "more keys to wrap it over lines" } });
console.error("error inside");
console.groupCollapsed("collapsed", 2);
console.warn("three levels");
console.groupEnd(); console.groupEnd(); console.groupEnd(); console.groupEnd();
console.log("back at zero");
console.group("again"); console.table([{ a: 1 }]); console.trace("traced in a group"); console.groupEnd();
)js"},
        CorpusCase{"CountersTimersAndAsserts", R"js(
console.count(); console.count(); console.count("label"); console.count("default");
console.countReset("label"); console.count("label");
console.countReset("never counted");
console.timeLog("unknown"); console.timeEnd("unknown"); console.timeLog();
console.time("twice"); console.time("twice");
console.assert(true, "not printed");
console.assert(false);
console.assert(false, "assertion with %s", "format", { extra: 1 });
console.assert(0, { object: "message" });
)js"},
        CorpusCase{"Traces", R"js(
console.trace();
console.trace("with", { values: 1 }, [2]);
function outer() { inner(); }
function inner() { console.trace("nested call"); }
outer();
)js"},
        CorpusCase{"ConsoleItself", R"js(
console.log(console);
console.log(typeof console.log, console.log.name, Object.keys(console).length);
console.log(String(console.log), console.groupCollapsed.name, console.group === console.groupCollapsed);
)js"},
        CorpusCase{"ConsoleMethodsReplacedByTheScript", R"js(
import nodeConsole from "node:console";
const original = console.log;
console.log = (...args) => original("patched:", ...args);
console.group("label through the replaced log");
console.info("info is not log");
console.dirxml("dirxml");
console.groupEnd();
console.log = original;
console.group(); console.log("indentLevel", console.indentLevel); console.groupEnd();
console.log(nodeConsole === console);
nodeConsole.error("through node:console");
console.log("after it");
)js"},
        CorpusCase{"DirectWritesBetweenConsoleCalls", R"js(
const bytes = (text) => new TextEncoder().encode(text);
console.log("console first");
Deno.stdout.writeSync(bytes("stdout.writeSync\n"));
console.error("console.error");
Deno.stderr.writeSync(bytes("stderr.writeSync\n"));
await Deno.stdout.write(bytes("stdout.write\n"));
const writer = Deno.stdout.writable.getWriter();
await writer.write(bytes("stdout.writable\n"));
writer.releaseLock();
const { default: process } = await import("node:process");
process.stdout.write("process.stdout\n");
process.stderr.write("process.stderr\n");
console.log("console last");
)js"},
        CorpusCase{"UncaughtError", R"js(
console.log("before the throw", { n: 1 });
console.error("on standard error");
function fail() { throw new Error("uncaught here"); }
fail();
)js"},
        CorpusCase{"UncaughtErrorInATimer", R"js(
console.log("scheduled");
setTimeout(() => { console.log("in the timer"); throw new RangeError("from a timer"); }, 10);
)js"},
        CorpusCase{"UncaughtValueThatIsNotAnError", R"js(
console.log("throws an object");
throw { reason: "not an Error", code: 3 };
)js"},
        CorpusCase{"UnhandledRejection", R"js(
console.log("before");
setTimeout(() => { console.log("rejecting"); Promise.reject(new Error("nobody catches this")); }, 10);
)js"},
        CorpusCase{"UnhandledRejectionAtTopLevel", R"js(
console.log("top level");
await Promise.reject(new TypeError("awaited rejection"));
)js"},
        CorpusCase{"ExitCode", R"js(
console.log("leaving"); console.error("with 7");
Deno.exit(7);
)js"}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return info.param.name; });

}  // namespace
