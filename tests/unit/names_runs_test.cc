// The names a run writes and reads: every file name is used whole, however
// long; an "-o" whose image (or an image named after it) would land on a
// file the run itself uses is refused with status 1 before anything is
// written; and so is an input file that the run would write over or remove,
// as soon as the name of that file is known, also where it stands after a
// value that ends the run. Names are compared by the file they reach, not by
// their spelling.
#include "sound_run.h"

#include <deque>

namespace {

using namespace soundrun;

// The run's own "xdump.s" as it was before the run: a refused run has written
// nothing, not even that.
const char kept_text[] = "left by an earlier run\n";

void earlier_xdump(const fs::path &dir) { testutil::spit(dir / "xdump.s", kept_text); }

void xdump_untouched(const fs::path &dir) { EXPECT_EQ(slurp(dir / "xdump.s"), kept_text); }

// Set-ups in the run's directory.
std::function<void(const fs::path &)> link(const char *name, const char *target) {
  return [name, target](const fs::path &dir) { fs::create_symlink(target, dir / name); };
}

void here_link(const fs::path &dir) {
  fs::create_symlink(dir, dir / "here"); // the directory under an absolute name
  fs::create_directory(dir / "sub");
}

void hard_link_to_app(const fs::path &dir) { fs::create_hard_link(dir / "app.elf", dir / "copy.prom"); }

void app_as_bch8(const fs::path &dir) { fs::copy_file(dir / "app.elf", dir / "app.bch8"); }

std::string refusal(const std::string &value, const std::string &image, const std::string &own) {
  return "ERROR: -o " + value + ": " + image + " would overwrite " + own +
         ", which the run itself uses\n";
}

// Refused before anything is written: no "xdump.s" is made and nothing is
// announced.
sound_case refused_first(const char *what, std::vector<std::string> args, std::string err,
                         std::function<void(const fs::path &)> prepare = nullptr) {
  static std::deque<std::string> kept;
  return {.what = what,
          .args = std::move(args),
          .streams = io::apart,
          .status = 1,
          .out = {banner()},
          .err = kept.emplace_back(std::move(err)).c_str(),
          .prepare = std::move(prepare),
          .absent = {"xdump.s", "dump.s", "prom.out"},
          .nowhere = {"Creating"}};
}

// As refused_first, with an "xdump.s" of an earlier run that stays as it was.
sound_case refused_keeping_xdump(const char *what, std::vector<std::string> args, std::string err,
                                 std::function<void(const fs::path &)> more = nullptr) {
  sound_case c = refused_first(what, std::move(args), std::move(err), [more](const fs::path &d) {
    earlier_xdump(d);
    if (more)
      more(d);
  });
  c.absent = {"dump.s", "prom.out"};
  c.after = xdump_untouched;
  return c;
}

const sound_case refused_cases[] = {
    refused_first("the generated source", {"-freq", "50", "-o", "xdump.s", "app.elf"},
                  refusal("xdump.s", "the image", "xdump.s")),
    refused_keeping_xdump("the generated source, there from an earlier run",
                          {"-freq", "50", "-o", "xdump.s", "app.elf"},
                          refusal("xdump.s", "the image", "xdump.s")),
    refused_first("the other generated source, spelt with ./", {"-freq", "50", "-o", "./dump.s", "app.elf"},
                  refusal("./dump.s", "the image", "dump.s")),
    refused_first("through a directory and back", {"-freq", "50", "-o", "sub/../dump.s", "app.elf"},
                  refusal("sub/../dump.s", "the image", "dump.s"), here_link),
    refused_keeping_xdump("through an absolute link to the directory",
                          {"-freq", "50", "-o", "here/xdump.s", "app.elf"},
                          refusal("here/xdump.s", "the image", "xdump.s"), here_link),
    refused_first("a link to a source not made yet", {"-freq", "50", "-o", "out.prom", "app.elf"},
                  refusal("out.prom", "the image", "xdump.s"), link("out.prom", "xdump.s")),
    refused_first("a link to a link to a source", {"-freq", "50", "-o", "out.prom", "app.elf"},
                  refusal("out.prom", "the image", "dump.s"),
                  [](const fs::path &d) {
                    link("out.prom", "l2")(d);
                    link("l2", "./dump.s")(d);
                  }),
    refused_first("the input file", {"-freq", "50", "-o", "./app.elf", "app.elf"},
                  refusal("./app.elf", "the image", "the input file app.elf")),
    refused_first("a hard link to the input file", {"-freq", "50", "-o", "copy.prom", "app.elf"},
                  refusal("copy.prom", "the image", "the input file app.elf"), hard_link_to_app),
    refused_first("a check-byte temporary", {"-freq", "50", "-bch8", "-o", "dump_obj.o", "app.elf"},
                  refusal("dump_obj.o", "the image", "dump_obj.o")),
    refused_first("a check-byte temporary of -bch8q", {"-freq", "50", "-bch8q", "-o", "dump_bch8.b.w", "app.elf"},
                  refusal("dump_bch8.b.w", "the image", "dump_bch8.b.w")),
    refused_first("a copy that -dump keeps",
                  {"-freq", "50", "-bch8", "-dump", "-o", "dump_obj.o.w.wrapped.renamed", "app.elf"},
                  refusal("dump_obj.o.w.wrapped.renamed", "the image", "dump_obj.o.w.wrapped.renamed")),
    refused_first("the check-byte image named after -o on the input file",
                  {"-freq", "50", "-bch8", "-o", "app", "app.bch8"},
                  refusal("app", "the check-byte image app.bch8", "the input file app.bch8"), app_as_bch8),
    // The walk decides which word is the value of "-o".
    refused_first("the lock file", {"-freq", "50", "-o", ".kilnforge2.lock", "app.elf"},
                  refusal(".kilnforge2.lock", "the image", ".kilnforge2.lock")),
    refused_first("a copy that -dump keeps of the check-byte image, on the input file",
                  {"-freq", "50", "-bch8", "-dump", "-o", "img", "img.bch8.linked"},
                  refusal("img", "the copy img.bch8.linked", "the input file img.bch8.linked"),
                  [](const fs::path &d) { fs::copy_file(d / "app.elf", d / "img.bch8.linked"); }),
    refused_first("the value of -o after a list option", {"-freq", "50", "-mpentry", "1", "0x40000000",
                                                          "-o", "dump.s", "app.elf"},
                  refusal("dump.s", "the image", "dump.s")),
};

// A ROM-resident image shows only once its first input is loaded: refused
// before the image is announced, "xdump.s" left empty.
sound_case refused_resident(const char *what, std::vector<std::string> args, std::string err,
                            std::function<void(const fs::path &)> more = nullptr) {
  sound_case c = refused_first(what, std::move(args), std::move(err), [more](const fs::path &d) {
    resident_object({})(d);
    if (more)
      more(d);
  });
  c.files = {"xdump.s"};
  c.absent = {"dump.s", "prom.out", "dolinkromimg", "sparckoru0.in.prom"};
  c.after = [](const fs::path &d) { EXPECT_EQ(slurp(d / "xdump.s"), ""); };
  return c;
}

const sound_case resident_refused_cases[] = {
    refused_resident("the relink script", {"-freq", "50", "-romres", "-o", "dolinkromimg", "app.o"},
                     refusal("dolinkromimg", "the image", "dolinkromimg")),
    refused_resident("the rewritten linker script",
                     {"-freq", "50", "-romres", "-sparckoru0rom", "-o", "sparckoru0.in.prom", "app.o"},
                     refusal("sparckoru0.in.prom", "the image", "sparckoru0.in.prom")),
    refused_resident("the copy named after -o on the input file", {"-freq", "50", "-romres", "-o", "x", "app.o"},
                     refusal("x", "the copy x.sym", "the input file app.o"), link("x.sym", "app.o")),
};

// An input file that the run would write over or remove: refused with a
// message that names it, and left as it was.
std::string input_refusal(const std::string &input, const std::string &own) {
  return "ERROR: input file " + input + ": it reaches " + own +
         ", which the run itself writes or removes\n";
}

// `input` in the run's directory, a copy of `from` there (app.elf, or the
// ROM-resident app.o), made before the run and unchanged after it.
std::function<void(const fs::path &)> input_as(std::string input, std::string from) {
  return [input, from](const fs::path &d) {
    if (from == "app.o")
      resident_object({})(d);
    fs::copy_file(d / from, d / input);
  };
}

std::function<void(const fs::path &)> input_kept(std::string input, std::string from) {
  return [input, from](const fs::path &d) {
    EXPECT_TRUE(slurp(d / input) == slurp(d / from)) << input << " changed";
  };
}

// Refused before anything is written: a generated source, the lock file or a
// check-byte temporary.
sound_case input_refused_first(const char *what, std::vector<std::string> args, std::string input,
                               std::string own) {
  sound_case c = refused_first(what, std::move(args), input_refusal(input, own),
                               input_as(input, "app.elf"));
  c.absent = {"xdump.s", "dump.s", "prom.out", "img.prom"};
  std::erase(c.absent, fs::path(input).filename().string()); // the input stands there
  c.after = input_kept(input, "app.elf");
  return c;
}

// A ROM-resident run refused once its first input is loaded (its scripts) or
// in its second pass (the files of a section, named after -o): the input, a
// copy of app.o, stays as it was.
sound_case input_refused_resident(const char *what, std::vector<std::string> args,
                                  std::string input, std::vector<std::string> out) {
  sound_case c = refused_first(what, std::move(args), input_refusal(input, input),
                               input_as(input, "app.o"));
  c.out = std::move(out);
  c.nowhere = {"Success!"};
  c.absent = {"prom.out"};
  c.after = input_kept(input, "app.o");
  return c;
}

const sound_case input_refused_cases[] = {
    input_refused_first("an input named like the generated source", {"-freq", "50", "xdump.s"},
                        "xdump.s", "xdump.s"),
    input_refused_first("the other generated source, spelt with ./", {"-freq", "50", "./dump.s"},
                        "./dump.s", "dump.s"),
    input_refused_first("the lock file", {"-freq", "50", ".kilnforge2.lock"}, ".kilnforge2.lock",
                        ".kilnforge2.lock"),
    input_refused_first("a check-byte temporary", {"-freq", "50", "-bch8", "-o", "img.prom", "dump_obj.o"},
                        "dump_obj.o", "dump_obj.o"),
    input_refused_first("a copy that -dump keeps of a check-byte temporary",
                        {"-freq", "50", "-bch8q", "-dump", "-o", "img.prom", "dump_bch8.b.w.wrapped"},
                        "dump_bch8.b.w.wrapped", "dump_bch8.b.w.wrapped"),
    input_refused_resident("the relink script", {"-freq", "50", "-romres", "dolinkromimg"},
                           "dolinkromimg", {banner()}),
    input_refused_resident("the raw bytes of a section", {"-freq", "50", "-romres", "-o", "app", "app.text.b"},
                           "app.text.b", {"Creating KORU3 boot prom: app\n"}),
    input_refused_resident("the wrapped object of a section, which stays",
                           {"-freq", "50", "-romres", "-o", "app", "app.text.b.elf.data"},
                           "app.text.b.elf.data", {"Creating KORU3 boot prom: app\n"}),
    input_refused_resident("the renamed object of a section, kept with -dump",
                           {"-freq", "50", "-romres", "-dump", "-o", "app", "app.text.b.elf"},
                           "app.text.b.elf", {"Creating KORU3 boot prom: app\n"}),
};

// A line whose walk ends at a value it refuses ("zz"): that word and the words
// after it are checked all the same, against the files the run writes before it ends,
// "xdump.s" and the lock file. `input`, a copy of app.elf (or app.elf itself),
// stays as it was; `at_xdump` puts something at "xdump.s" first. The value
// rows below use it too, with a link at another file of the run.
sound_case past_refused_value(const char *what, std::vector<std::string> args, std::string input,
                              std::string err,
                              std::function<void(const fs::path &)> at_xdump = nullptr) {
  sound_case c = refused_first(what, std::move(args), std::move(err),
                               [input, at_xdump](const fs::path &d) {
                                 fs::copy_file(d / "app.elf", d / "app.orig");
                                 if (input != "app.elf")
                                   fs::copy_file(d / "app.elf", d / input);
                                 if (at_xdump)
                                   at_xdump(d);
                               });
  c.absent = {"dump.s", "prom.out", ".kilnforge2.lock"};
  std::erase(c.absent, input);
  c.after = input_kept(input, "app.orig");
  return c;
}

void hard_link_at_xdump(const fs::path &dir) {
  fs::create_hard_link(dir / "app.elf", dir / "xdump.s");
}

const std::string unparsed = "Unable to parse value \"zz\"!\n";

const sound_case past_refusal_cases[] = {
    past_refused_value("a hard link at xdump.s, the input after a refused value",
                       {"-freq", "50", "-mpentry", "1", "zz", "app.elf"}, "app.elf",
                       input_refusal("app.elf", "xdump.s"), hard_link_at_xdump),
    past_refused_value("a hard link at xdump.s, the input after a refused count",
                       {"-mpentry", "zz", "app.elf"}, "app.elf", input_refusal("app.elf", "xdump.s"),
                       hard_link_at_xdump),
    past_refused_value("a link at xdump.s, the input after a refused value",
                       {"-freq", "50", "-mpentry", "1", "zz", "app.elf"}, "app.elf",
                       input_refusal("app.elf", "xdump.s"), link("xdump.s", "app.elf")),
    past_refused_value("the lock file, after a refused count of another list",
                       {"-freq", "50", "-mpuart", "zz", ".kilnforge2.lock"}, ".kilnforge2.lock",
                       input_refusal(".kilnforge2.lock", ".kilnforge2.lock")),
    // The refused word itself, a miscounted input or an input taken for a count.
    past_refused_value("a link at xdump.s, an input taken for the last entry address",
                       {"-freq", "50", "-mpentry", "2", "0x40000000", "victim.elf"}, "victim.elf",
                       input_refusal("victim.elf", "xdump.s"), link("xdump.s", "victim.elf")),
    past_refused_value("a link at xdump.s, an input taken for the count",
                       {"-freq", "50", "-mpentry", "victim.elf"}, "victim.elf",
                       input_refusal("victim.elf", "xdump.s"), link("xdump.s", "victim.elf")),
    // No input at stake: the value's own message, as before.
    past_refused_value("no file at stake", {"-freq", "50", "-mpentry", "1", "zz", "app.elf"},
                       "app.elf", unparsed),
    past_refused_value("an input named like dump.s, which a run that stops there never writes",
                       {"-freq", "50", "-mpentry", "1", "zz", "dump.s"}, "dump.s", unparsed),
};

// A value is often a miscounted input: whatever the walk makes of it, it is
// checked like one, against "xdump.s" and the lock file before anything is
// written, and, where the run goes on past it, against every file the run
// writes. Each line with a symbolic and with a hard link at the file of the
// run: "victim.elf" stays as it was.
struct value_row {
  const char *what;
  std::vector<std::string> args;
  const char *own; // the file of the run that reaches victim.elf
};

const value_row value_rows[] = {
    {"the clock, with no input", {"-freq", "victim.elf"}, "xdump.s"},
    {"the baud rate, with no input", {"-freq", "50", "-baud", "victim.elf"}, "xdump.s"},
    {"the PROM start address, with no input", {"-freq", "50", "-rstaddr", "victim.elf"}, "xdump.s"},
    {"the PROM size", {"-freq", "50", "-romsize", "victim.elf", "app.elf"}, "xdump.s"},
    {"a memory configuration word", {"-freq", "50", "-mcfg1", "victim.elf", "app.elf"}, "xdump.s"},
    {"the lock file, as the toolchain prefix", {"-freq", "50", "-ccprefix", "victim.elf", "app.elf"},
     ".kilnforge2.lock"},
    // The run goes on past a value it takes for a number, and writes "dump.s".
    {"the refresh period, a run that goes on", {"-freq", "50", "-refresh", "victim.elf", "app.elf"},
     "dump.s"},
    {"a check-byte temporary", {"-freq", "50", "-bch8", "-ddrfreq", "victim.elf", "app.elf"},
     "dump_obj.o"},
};

TEST(NamesRuns, ValueOnAFileOfTheRunIsRefused) {
  for (const auto &r : value_rows)
    for (bool hard : {false, true}) {
      const std::string what = std::string(r.what) + (hard ? ", a hard link" : ", a symbolic link");
      const std::string own = r.own;
      sound_case c = past_refused_value(what.c_str(), r.args, "victim.elf",
                                        input_refusal("victim.elf", own),
                                        [hard, own](const fs::path &d) {
                                          if (hard)
                                            fs::create_hard_link(d / "victim.elf", d / own);
                                          else
                                            fs::create_symlink("victim.elf", d / own);
                                        });
      std::erase(c.absent, own); // the link stands there
      check(c);
    }
  // Without the link, the value's own message, as before.
  check(past_refused_value("no file at stake", {"-freq", "50", "-romsize", "victim.elf", "app.elf"},
                           "victim.elf", "Unable to parse value \"victim.elf\"!\n"));
}

// Names that are the run's own only under other options make images as
// before.
sound_case made(const char *what, std::vector<std::string> args, std::string image,
                std::function<void(const fs::path &)> prepare = nullptr) {
  return {.what = what,
          .args = std::move(args),
          .streams = io::apart,
          .status = 0,
          .out = {"Creating ", "Success!\n"},
          .err = "",
          .files = {std::move(image)},
          .prepare = std::move(prepare)};
}

const sound_case made_cases[] = {
    made("a check-byte temporary without -bch8", {"-freq", "50", "-o", "dump_obj.o", "app.elf"},
         "dump_obj.o"),
    made("a check-byte temporary of an ERC32 image, which gets none",
         {"-erc32", "-freq", "14", "-bch8", "-o", "dump_obj.o", "app.elf"}, "dump_obj.o"),
    made("the relink script of an image that is not ROM-resident",
         {"-freq", "50", "-o", "dolinkromimg", "app.elf"}, "dolinkromimg"),
    made("a copy of -dump without it", {"-freq", "50", "-bch8", "-o", "dump_obj.o.w.wrapped", "app.elf"},
         "dump_obj.o.w.wrapped.bch8"),
    made("a name that only begins like a source", {"-freq", "50", "-o", "xdump.s.prom", "app.elf"},
         "xdump.s.prom"),
    made("an input named like a check-byte temporary without -bch8",
         {"-freq", "50", "-o", "img.prom", "dump_obj.o"}, "img.prom", input_as("dump_obj.o", "app.elf")),
    made("an input named like a section's object of another image",
         {"-freq", "50", "-romres", "-o", "other", "app.text.b.elf.data"}, "other",
         input_as("app.text.b.elf.data", "app.o")),
};

TEST(NamesRuns, OutputOnAFileOfTheRunIsRefused) {
  for (const auto &c : refused_cases)
    check(c);
  for (const auto &c : resident_refused_cases)
    check(c);
}

TEST(NamesRuns, InputOnAFileOfTheRunIsRefused) {
  for (const auto &c : input_refused_cases)
    check(c);
}

TEST(NamesRuns, InputAfterARefusedValueIsChecked) {
  for (const auto &c : past_refusal_cases)
    check(c);
}

TEST(NamesRuns, OwnNamesUnderOtherOptionsAreImages) {
  for (const auto &c : made_cases)
    check(c);
}

// A directory below `base` whose absolute name, with "/" and `leaf`, has
// exactly `length` characters.
fs::path deep_dir(const fs::path &base, std::size_t length, const std::string &leaf) {
  std::size_t rest = length - base.string().size() - leaf.size() - 2; // between the two "/"
  std::string middle;
  for (; rest > 51; rest -= 51)
    middle += std::string(50, 'd') + "/";
  middle += std::string(rest, 'd');
  fs::path d = base / middle;
  fs::create_directories(d);
  return d;
}

// An output image and an input file at 200-character absolute names, with
// the real toolchain: the image stands at its whole name, and the loader's
// "starting" line names the whole input.
TEST(NamesRuns, LongNamesAreUsedWhole) {
  const fs::path far = fresh_dir();
  const fs::path image = deep_dir(far / "out", 200, "flight_image_final.prom") / "flight_image_final.prom";
  const fs::path input = deep_dir(far / "in", 200, "app.elf") / "app.elf";
  ASSERT_EQ(image.string().size(), 200u);
  ASSERT_EQ(input.string().size(), 200u);
  write_app(input);

  const std::string whole_input = "filename:\n\t.string\t\"" + input.string() + "\"\n";
  const sound_case cases[] = {
      {.what = "-o at a 200-character absolute name",
       .args = {"-freq", "50", "-bch8", "-o", image.string(), "app.elf"},
       .streams = io::apart,
       .status = 0,
       .out = {"Creating KORU3 boot prom: " + image.string() + "\n", "Success!\n"},
       .err = "",
       .after =
           [&](const fs::path &) {
             EXPECT_TRUE(fs::is_regular_file(image));
             EXPECT_TRUE(fs::is_regular_file(image.string() + ".bch8"));
           }},
      {.what = "an input file at a 200-character absolute name",
       .args = {"-freq", "50", "-dump", input.string()},
       .streams = io::apart,
       .status = 0,
       .out = {"Creating KORU3 boot prom: prom.out\n", "Success!\n"},
       .err = "",
       .files = {"prom.out"},
       .after =
           [&](const fs::path &dir) {
             EXPECT_NE(slurp(dir / "dump.s").find(whole_input), std::string::npos);
           }},
      {.what = "a ROM-resident image at a 200-character absolute name",
       .args = {"-freq", "50", "-romres", "-o", image.string(), "app.o"},
       .streams = io::apart,
       .status = 0,
       .out = {"Success!\n"},
       .err = "",
       .prepare = resident_object({}),
       .after =
           [&](const fs::path &) {
             EXPECT_TRUE(fs::is_regular_file(image));
             EXPECT_TRUE(fs::is_regular_file(image.string() + ".sym"));
             EXPECT_TRUE(fs::is_regular_file(image.string() + ".text.b.elf.data"));
           }},
  };
  for (const auto &c : cases) {
    fs::remove(image);
    check(c);
  }
}

} // namespace
