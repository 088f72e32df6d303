// The checks that no image lands on a file the run itself uses and that no
// input is a file the run writes or removes. A name is
// taken to the place it reaches: links in its last part are followed by
// hand, so that a link to a file not made yet still leads to that file's
// name, and the directory it lies in is known by its device and inode. Two
// names reach one file when they lead to the same directory and name, or,
// where both files exist, to the same device and inode (a hard link).
#include "ownfiles.h"

#include "bch.h"
#include "config.h"
#include "finish.h"
#include "link.h"
#include "romres.h"
#include "workdir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct place {
  bool in_dir = false; // the directory it lies in was found
  dev_t dir_dev = 0;
  ino_t dir_ino = 0;
  std::string name; // its last part, in that directory
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The text a link holds; empty when `path` is no link that can be read.
std::string link_text(const std::string &path) {
  std::string text(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n < 0)
      return {};
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

place locate(std::string path) {
  // As many links as the system itself follows in one name.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    std::string target = link_text(path);
    if (target.empty())
      break;
    if (target[0] != '/') {
      std::size_t slash = path.rfind('/');
      target = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + target;
    }
    path = target;
  }
  place p;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    p.exists = true;
    p.dev = st.st_dev;
    p.ino = st.st_ino;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  p.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (p.name.empty() || p.name == "." || p.name == "..")
    return p; // a directory of its own, never one of the run's files
  if (stat(dir.c_str(), &st) == 0) {
    p.in_dir = true;
    p.dir_dev = st.st_dev;
    p.dir_ino = st.st_ino;
  }
  return p;
}

bool same_place(const place &a, const place &b) {
  if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino)
    return true;
  return a.in_dir && b.in_dir && a.dir_dev == b.dir_dev && a.dir_ino == b.dir_ino &&
         a.name == b.name;
}

// A file of the run, as a refusal names it.
struct own_file {
  std::string name;
  std::string shown;
};

// ERC32 images get no check-byte image, whatever is asked.
bool makes_check_bytes(const run_files &f) { return (f.bch8 || f.bch8q) && f.koru; }

// The files the run writes or removes under names of its own.
std::vector<std::string> fixed_files(const run_files &f) {
  std::vector<std::string> files = {"xdump.s", "dump.s", lockname};
  if (f.resident) {
    files.emplace_back(flashldn);
    if (f.sparckoru0)
      files.emplace_back(lscriptpath2);
  }
  if (makes_check_bytes(f))
    for (auto &name : bch_own_files(f.dump))
      files.push_back(std::move(name));
  return files;
}

// The first of `files` (found at `places`) that `at` is; nullptr when none.
const std::string *reached(const place &at, const std::vector<std::string> &files,
                           const std::vector<place> &places) {
  for (std::size_t k = 0; k < files.size(); ++k)
    if (same_place(at, places[k]))
      return &files[k];
  return nullptr;
}

std::vector<place> places_of(const std::vector<std::string> &names) {
  std::vector<place> places;
  for (const auto &name : names)
    places.push_back(locate(name));
  return places;
}

// Refuses the first input (found at `input_places`) that is one of `files`.
void refuse_inputs_at(const std::vector<std::string> &inputs,
                      const std::vector<place> &input_places,
                      const std::vector<std::string> &files, const std::vector<place> &places) {
  for (std::size_t k = 0; k < inputs.size(); ++k)
    if (const std::string *own = reached(input_places[k], files, places))
      fail(exit_status::failed, stderr,
           "ERROR: input file %s: it reaches %s, which the run itself writes or removes\n",
           inputs[k].c_str(), own->c_str());
}

} // namespace

bool same_file(const std::string &a, const std::string &b) {
  return same_place(locate(a), locate(b));
}

void refuse_own_output(const run_files &f) {
  // The images the run writes under names made from "-o", as a refusal
  // names them.
  std::vector<own_file> images = {{f.ofile, "the image"}};
  if (makes_check_bytes(f)) {
    std::string name = f.ofile + (f.bch8 ? ".bch8" : ".bch8q");
    images.push_back({name, "the check-byte image " + name});
    if (f.dump) // the copies the check-byte step keeps of it
      for (const char *suffix : {".linked", ".renamed"})
        images.push_back({name + suffix, "the copy " + name + suffix});
  }
  if (f.resident)
    images.push_back({f.ofile + ".sym", "the copy " + f.ofile + ".sym"});

  const std::vector<std::string> fixed = fixed_files(f);
  const std::vector<place> fixed_places = places_of(fixed);
  const std::vector<place> input_places = places_of(f.inputs);
  for (const auto &image : images) {
    const place at = locate(image.name);
    std::string shown;
    if (const std::string *own = reached(at, fixed, fixed_places))
      shown = *own;
    else if (const std::string *input = reached(at, f.inputs, input_places))
      shown = "the input file " + *input;
    if (!shown.empty())
      fail(exit_status::failed, stderr,
           "ERROR: -o %s: %s would overwrite %s, which the run itself uses\n", f.ofile.c_str(),
           image.shown.c_str(), shown.c_str());
  }
  refuse_inputs_at(f.inputs, input_places, fixed, fixed_places);
  refuse_inputs_at(f.values, places_of(f.values), fixed, fixed_places);
  // Whatever the walk takes a word for and wherever it ends, these two are
  // made while it stands. The files of a walk already made have no words.
  if (!f.words.empty())
    refuse_overwritten_inputs(f.words, {"xdump.s", lockname});
}

void refuse_overwritten_inputs(const std::vector<std::string> &inputs,
                               const std::vector<std::string> &files) {
  refuse_inputs_at(inputs, places_of(inputs), files, places_of(files));
}

run_files current_run_files() {
  run_files f;
  f.ofile = cfg.ofile;
  f.inputs = run.flist;
  f.values = run.values;
  f.bch8 = cfg.dobch8 != 0;
  f.bch8q = cfg.dobch8q != 0;
  f.dump = cfg.dump != 0;
  f.koru = cfg.koru != 0;
  f.resident = run.flash != 0;
  f.sparckoru0 = cfg.sparckoru0 != 0;
  return f;
}
