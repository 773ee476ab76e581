#pragma once
// What the local store does with a file that is no store: the verdict, the setting aside of what
// was there, and the new file made in its place, so that the device keeps storing.
//
// The verdict. A file is no store when SQLite says so of it (not a database, or its pages or
// schema corrupt), at open or at any statement after it, or when it is empty or missing beside a
// -wal or -journal that holds something (SQLite would take it for a new store and empty the side
// file). A lock, a file or folder that cannot be written, a full disk or a failed read says
// nothing of the file: a good store is never set aside for one.
//
// What was there. SQLite acts on the side files while it opens a file: it plays a hot -journal
// into the file and deletes it, deletes a garbled one, rewrites the -shm, and at close folds the
// -wal into the file and deletes it. So before the first open, what it could change is kept: a
// hard link to the -journal and the -wal (deleted, never rewritten, while the file is only
// opened; the open runs with the checkpoint at close turned off), a copy of the -shm, and a copy
// of the file itself when a -journal beside it would be played into it. A file found to be no
// store is set aside from what was kept, as it was; one that opens has its kept copies dropped.
//
// A verdict found by a statement after the open is kept in a mark beside the file
// ("<file>.found-unreadable": a heading line, then what SQLite said) and the file is set aside at
// the next start: the objects this run holds and the changes it is making stay with the file they
// came from. From the verdict on, nothing more is written into the file or its -wal (the store
// refuses writes, SQLite makes no checkpoint): what is set aside then is the file as it was at the
// verdict, with what the run committed before it in its -wal. Only a regular file of a mark's
// words is a mark; anything else of its name (a folder, a FIFO, a link, a file empty or of other
// bytes or past a mark's size) says nothing of the store and is set aside itself, logged, never
// read nor waited on, also when a verdict is to be marked in its place.
//
// What is carried. Once a file is set aside and the new one made, the store may take records
// of the old one into the new (ObjectStore::open): it reads a copy of what was set aside, never
// the set-aside files themselves. That carry is owed until it has committed, and a record beside
// the file says so ("<file>.carry-owed"), written before the first rename: it names the renames
// of the set-aside under way (so a start that ends between them leaves the next to finish them,
// the file and its side files then together under one name) and each file set aside whose carry
// has not committed. Every start reads it first: it finishes the renames, and once the file is
// open carries from each file it names, and drops it from the record once its carry has
// committed. A carry that cannot be made (its copy or its COMMIT refused) stays owed and that
// start has no store, so that nothing new takes the record ids of what is still to come; a record
// carried twice is taken once, by its record id. A file the record names that cannot be a store's
// (no regular file: a FIFO the copy would wait on for good, a link, a folder; or past the bound of
// a store's file) can never be carried: it is logged, set aside beside itself, and owed no more,
// so the device has a store again. A -wal of it that cannot be one is set aside alone. The record
// removes, at the start that finishes its renames, only what SQLite made of a file whose copy kept
// before the open the record itself set aside: never a store or side file it did not.
//
// SQLite's side files beside the store that cannot be such (no regular file, or past the bound of
// a store's file) are set aside beside themselves, logged, before anything opens them: neither
// SQLite nor the copy kept before the open ever waits on one.
//
// Setting aside renames, beside the file, to "<file>.unreadable-<yyyyMMdd-HHmmss>" (then "-2",
// "-3"... when taken), its side files with their suffixes after that name; it never replaces a
// file and never deletes what was there. Only what SQLite made while it failed to open the file
// (the file with a -journal played into it, side files of its own) goes, what it came from set
// aside. The log names both and why. Main thread, as the store.
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

struct sqlite3;

namespace rg::store {

// ---- Setting a file aside (the store's file and the credentials file) ----------------------

// A rename that never replaces a file already at `to`; errno tells why it failed.
bool renameNoReplace(const std::string& from, const std::string& to);

// One file to set aside: where it is now, and the suffix of its set-aside name ("" for the file
// itself, "-wal" for its side file).
struct AsideFile {
  std::string from;
  std::string suffix;
};

// Renames `files` beside `path` under one name, path + ".unreadable-<yyyyMMdd-HHmmss>" (then
// "-2", "-3"...), free when no file has that name with no suffix or any of `family`'s. `aside`
// is that name. False, with why in `why`, when one could not be renamed; those before it stay
// renamed.
bool setAside(const std::string& path, const std::vector<AsideFile>& files,
              const std::vector<std::string>& family, std::string& aside, std::string& why);
// The two halves of setAside: the free name, and the renames to it.
std::string freeAsideName(const std::string& path, const std::vector<std::string>& family);
bool renameAside(const std::vector<AsideFile>& files, const std::string& aside, std::string& why);

// ---- The store's file ------------------------------------------------------------------------

// SQLite's verdict on the file, from the connection's last error: not a database, or corrupt.
bool isVerdictOnFile(sqlite3* db);

// How the store opens its file: true once it opened; otherwise `error` tells why and `unusable`
// whether that was SQLite's verdict on the file. The connection is to close without a
// checkpoint unless the open succeeds.
using StoreFileOpener = std::function<bool(Error& error, bool& unusable)>;

// What the store takes from the file it set aside as `aside`, once the new file is open:
// `readable` is a copy of what was set aside (the file and its -wal), made to be read and
// removed afterwards, so that reading never changes what was set aside (a reader of a -wal
// writes into its -shm). True once nothing more is to be taken from it (committed, or nothing
// there can be read); false leaves the carry owed.
using StoreFileCarrier = std::function<bool(const std::string& readable, const std::string& aside)>;

// Opens the store's file at `path` with `open`, looking first at what is there. A file that is
// no store, found before the open or by it, is set aside as it was with its side files, and
// `open` runs once more for a new file in its place; `carry`, when given, then takes what it
// can of the file set aside, and of every one an earlier start set aside and still owes. False,
// with why in `error`, when no store could be opened, or something owed could not be carried
// (then the file is open and to be closed unused); a file that could not be set aside is then
// left where it is.
bool openStoreFile(const std::string& path, const StoreFileOpener& open, Error& error,
                   const StoreFileCarrier& carry = {});

// Copies kept before the open by a start that ended while it opened the file (killed, the power
// gone), "<file>.before-open-<pid>[-n][-journal|-wal|-shm]", are dropped by no one else: once
// the file at `path` is open, they are removed here, and the log names them. Those of this
// process are gone by then; those of another process still running (one opening the file now)
// are left, for a later start.
void removeCopiesOfEndedOpens(const std::string& path);

// ---- The steps of a set-aside, for tests that end a start at one of them ---------------------

enum class SetAsideStep {
  SideFilesSetAside,  // the side files renamed, the file itself not yet
  SetAside,           // every file renamed, no new file made yet
  NewFileMade,        // the new file made, nothing carried into it yet
  Copying,            // the copy to carry from begun: the file copied, its -wal not yet
  Committing,         // the carried records written, their COMMIT not yet made
  Carried,            // the carry committed
};
// Run at each step of every set-aside from now on; none by default.
void setSetAsideStepHook(std::function<void(SetAsideStep)> hook);
// The set-aside (or the carry into the new file) has reached `step`.
void reachedSetAsideStep(SetAsideStep step);

// A statement on the open store at `path` found it no store (`why`: what SQLite said, and of
// what): marked for the next start to set it aside, and logged.
void markStoreFileUnusable(const std::string& path, const std::string& why);

}  // namespace rg::store
