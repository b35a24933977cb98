/*
 * Keeps each collection's documents and an _id index, and loads and saves whole stores. A
 * Collection holds documents as shared byte strings in slots_ in insertion order, with index_
 * mapping each _id index key to its slot; erasing nulls a slot, and Compact renumbers slots once
 * at least half are empty. LoadFixture parses an Extended JSON file and LoadStore reads the binary
 * store file; each builds a separate map of collections first and moves it into the Store under
 * the exclusive lock only after every document passed, raising generation. SaveStore takes a
 * snapshot under the shared lock, then writes a magic line, a header document and the documents
 * for each collection, and an end document to a temporary file that is synced and renamed over the
 * old one.
 */
#include "store.h"

#include "update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace minimongod {

// A document that cannot be viewed or has no _id gets the empty key, so within one collection only
// one such document can be inserted.
std::string DocIdKey(const std::string& doc) {
  bson_t b;
  bson_iter_t it;
  if (!View(doc, &b) || !bson_iter_init_find(&it, &b, "_id")) return std::string();
  return IndexKey(bson_iter_value(&it));
}

bool Collection::Insert(DocPtr doc) {
  std::string key = DocIdKey(*doc);
  // The slot number is the current size, the slot push_back fills next; emplace fails on a key
  // already present and leaves everything unchanged.
  auto res = index_.emplace(key, slots_.size());
  if (!res.second) return false;
  slots_.push_back(std::move(doc));
  ++live_;
  return true;
}

size_t Collection::FindSlot(const std::string& idKey) const {
  auto it = index_.find(idKey);
  return it == index_.end() ? npos : it->second;
}

void Collection::Erase(size_t slot) {
  // An already empty slot is ignored, so erasing twice does not lower live_ twice. The slot stays
  // in place, keeping other slot numbers valid until Compact.
  if (!slots_[slot]) return;
  index_.erase(DocIdKey(*slots_[slot]));
  slots_[slot].reset();
  --live_;
}

void Collection::Compact() {
  // Nothing happens below 64 slots or while more than half are live. Example: 100 slots with 50
  // live gives 100 > 100, false, so it compacts; with 51 live, 102 > 100 and it returns.
  if (slots_.size() < 64 || live_ * 2 > slots_.size()) return;
  std::vector<DocPtr> kept;
  kept.reserve(live_);
  // Every surviving document moves to a new slot number, so the index is rebuilt from scratch.
  index_.clear();
  for (auto& d : slots_) {
    if (!d) continue;
    index_.emplace(DocIdKey(*d), kept.size());
    kept.push_back(std::move(d));
  }
  slots_.swap(kept);
}

std::vector<size_t> Collection::Candidates(const Matcher& m) const {
  std::vector<size_t> out;
  std::vector<Value> ids;
  // When the filter fixes _id, only those ids are looked up; ids with no document are skipped.
  if (m.IdCandidates(ids)) {
    for (const auto& v : ids) {
      size_t s = FindSlot(IndexKey(v.get()));
      if (s != npos) out.push_back(s);
    }
    // Sorting gives natural order back, and unique drops repeats when the same id is listed twice,
    // e.g. $in with 1 twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  out.reserve(live_);
  // Otherwise every live slot is a candidate, in natural order.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]) out.push_back(i);
  return out;
}

// Looks up without creating anything; null when the database or the collection is absent.
Collection* Store::Find(const std::string& db, const std::string& coll) {
  auto d = dbs.find(db);
  if (d == dbs.end()) return nullptr;
  auto c = d->second.find(coll);
  return c == d->second.end() ? nullptr : &c->second;
}

// ---------------------------------------------------------------- fixtures

static bool ReadFile(const std::string& path, std::string& out, std::string& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

static bool AddCollection(std::map<std::string, std::map<std::string, Collection>>& dbs, const std::string& db,
                          const std::string& coll, bson_iter_t* arr, std::string& err) {
  // Created even for an empty array, so an empty array in a fixture still replaces the collection
  // with an empty one.
  Collection& c = dbs[db][coll];
  bson_iter_t it;
  bson_iter_recurse(arr, &it);
  while (bson_iter_next(&it)) {
    // Position for messages, such as db.coll[3], using the array element's key.
    std::string where = db + "." + coll + "[" + bson_iter_key(&it) + "]";
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) {
      err = where + ": not a document";
      return false;
    }
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&it, &len, &data);
    bson_t doc;
    if (!bson_init_static(&doc, data, len)) {
      err = where + ": malformed document";
      return false;
    }
    try {
      // Code 2 with insert wording: $-prefixed field names are refused at any depth except the
      // reference fields CheckStorable allows below the top level.
      CheckStorable(&doc, 2, true);
    } catch (const CommandError& e) {
      err = where + ": " + e.what();
      return false;
    }
    bson_iter_t id;
    if (bson_iter_init_find(&id, &doc, "_id") && BSON_ITER_HOLDS_ARRAY(&id)) {
      err = where + ": _id cannot be an array";
      return false;
    }
    // WithIdFirst moves _id to the front, or adds a generated ObjectId when the document has none.
    auto bytes = std::make_shared<const std::string>(WithIdFirst(&doc));
    if (!c.Insert(bytes)) {
      // The _id is read back from the stored bytes, the form that was compared, to name it in the
      // message.
      bson_t b;
      View(*bytes, &b);
      bson_iter_init_find(&id, &b, "_id");
      err = where + ": duplicate _id " + ShellText(bson_iter_value(&id));
      return false;
    }
  }
  return true;
}

static bool ValidName(const std::string& s) {
  // Keys come from bson_iter_key, so only the empty name can fail here in practice.
  return !s.empty() && s.find('\0') == std::string::npos;
}

bool LoadFixture(Store& store, const std::string& path, std::string& err) {
  std::string text;
  if (!ReadFile(path, text, err)) return false;
  bson_error_t berr;
  // The whole file must parse as one Extended JSON object; its top-level keys name databases or
  // collections.
  bson_t* root = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()), static_cast<ssize_t>(text.size()), &berr);
  if (!root) {
    err = path + ": not valid Extended JSON: " + berr.message;
    return false;
  }
  // Collections are built apart from the store, so an error part way leaves the store untouched.
  std::map<std::string, std::map<std::string, Collection>> loaded;
  bool ok = true;
  bson_iter_t it;
  bson_iter_init(&it, root);
  while (ok && bson_iter_next(&it)) {
    std::string key = bson_iter_key(&it);
    if (!ValidName(key)) {
      err = path + ": empty database or collection name";
      ok = false;
    } else if (BSON_ITER_HOLDS_ARRAY(&it)) {
      // A top-level array is a collection of the fixed default database named in the header.
      ok = AddCollection(loaded, "corvel", key, &it, err);
    } else if (BSON_ITER_HOLDS_DOCUMENT(&it)) {
      bson_iter_t c;
      bson_iter_recurse(&it, &c);
      while (ok && bson_iter_next(&c)) {
        std::string coll = bson_iter_key(&c);
        if (!ValidName(coll)) {
          err = path + ": empty collection name in database " + key;
          ok = false;
        } else if (!BSON_ITER_HOLDS_ARRAY(&c)) {
          err = path + ": " + key + "." + coll + " is not an array of documents";
          ok = false;
        } else {
          ok = AddCollection(loaded, key, coll, &c, err);
        }
      }
    } else {
      err = path + ": \"" + key + "\" must be a database (object) or a collection (array)";
      ok = false;
    }
  }
  bson_destroy(root);
  if (!ok) {
    // Messages from AddCollection start with db.coll[i], so the file path is put in front; those
    // already starting with the path are left as they are.
    if (err.compare(0, path.size(), path) != 0) err = path + ": " + err;
    return false;
  }
  std::unique_lock<std::shared_mutex> lock(store.mu);
  for (auto& db : loaded)
    for (auto& c : db.second) store.dbs[db.first][c.first] = std::move(c.second);
  // Raised once per load, however many collections changed.
  ++store.generation;
  return true;
}

// ---------------------------------------------------------------- persistence

static const char kMagic[] = "MINIMONGOD-STORE 1\n";
// Starts with a slash so it can be appended to the directory.
static const char kFileName[] = "/minimongod.db";

static void AppendDoc(std::string& out, const bson_t* b) {
  // Raw BSON bytes; b->len is the document's full length including its length prefix.
  out.append(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
}

bool SaveStore(Store& store, const std::string& dir, std::string& err) {
  // Snapshot under the shared lock (documents are shared, not copied), write outside it.
  std::vector<std::pair<std::pair<std::string, std::string>, std::vector<DocPtr>>> snap;
  {
    std::shared_lock<std::shared_mutex> lock(store.mu);
    for (auto& db : store.dbs)
      for (auto& c : db.second) {
        std::vector<DocPtr> docs;
        docs.reserve(c.second.Count());
        // Empty slots are skipped, so the file holds only live documents in natural order; slot
        // numbers are not saved.
        for (size_t s = 0; s < c.second.SlotCount(); ++s)
          if (c.second.At(s)) docs.push_back(c.second.At(s));
        snap.push_back({{db.first, c.first}, std::move(docs)});
      }
  }
  // Layout after the magic line: per collection a header document with db, collection and count,
  // then count documents as stored, and finally a document holding end: true.
  std::string out(kMagic);
  for (auto& e : snap) {
    bson_t h;
    bson_init(&h);
    BSON_APPEND_UTF8(&h, "db", e.first.first.c_str());
    BSON_APPEND_UTF8(&h, "collection", e.first.second.c_str());
    // Stored as int64 because LoadStore accepts only that type for count.
    BSON_APPEND_INT64(&h, "count", static_cast<int64_t>(e.second.size()));
    AppendDoc(out, &h);
    bson_destroy(&h);
    // Stored documents are already BSON bytes and are copied as they are.
    for (auto& d : e.second) out += *d;
  }
  bson_t end;
  bson_init(&end);
  BSON_APPEND_BOOL(&end, "end", true);
  AppendDoc(out, &end);
  bson_destroy(&end);

  std::string path = dir + kFileName;
  std::string tmp = path + ".tmp";
  // Readable only by the owner; O_TRUNC overwrites a temporary file left by an earlier failed
  // save.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = "cannot write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t off = 0;
  while (off < out.size()) {
    ssize_t n = ::write(fd, out.data() + off, out.size() - off);
    if (n < 0) {
      // A write interrupted by a signal is retried; any other error removes the temporary file and
      // leaves the old store file in place.
      if (errno == EINTR) continue;
      err = "cannot write " + tmp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  // Synced before the rename so the new name never points at contents not yet on disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    err = "cannot write " + tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // rename replaces the old file in one step on POSIX systems, so a reader sees either the old
  // store or the new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = "cannot replace " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // The directory is synced so the rename itself lasts; failures here are ignored and the save
  // still counts as done.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

static bool NextDoc(const std::string& data, size_t& off, bson_t* b) {
  // At least 5 bytes are needed, the smallest BSON document; when off is at the end this is false.
  if (data.size() - off < 5) return false;
  uint32_t len = 0;
  std::memcpy(&len, data.data() + off, 4);
  len = BSON_UINT32_FROM_LE(len);
  // The declared length must be at least 5 and fit in what is left; off moves only after the bytes
  // pass ValidBson.
  if (len < 5 || len > data.size() - off) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + off;
  if (!ValidBson(p, len) || !bson_init_static(b, p, len)) return false;
  off += len;
  return true;
}

bool LoadStore(Store& store, const std::string& dir, std::string& err) {
  std::string path = dir + kFileName;
  struct stat st;
  // Any stat failure, not only a missing file, counts as nothing stored and leaves the store
  // unchanged.
  if (::stat(path.c_str(), &st) != 0) return true;  // nothing stored yet
  std::string data;
  if (!ReadFile(path, data, err)) return false;
  // Shorter data compares fewer characters and so fails as well.
  if (data.compare(0, sizeof kMagic - 1, kMagic) != 0) {
    err = path + ": not a minimongod store file";
    return false;
  }
  std::map<std::string, std::map<std::string, Collection>> loaded;
  size_t off = sizeof kMagic - 1;
  for (;;) {
    bson_t h;
    if (!NextDoc(data, off, &h)) {
      err = path + ": truncated or damaged";
      return false;
    }
    bson_iter_t it;
    // The end document stops reading; any bytes after it are ignored.
    if (bson_iter_init_find(&it, &h, "end")) break;
    std::string db, coll;
    int64_t count = -1;
    if (bson_iter_init_find(&it, &h, "db") && BSON_ITER_HOLDS_UTF8(&it)) db = bson_iter_utf8(&it, nullptr);
    if (bson_iter_init_find(&it, &h, "collection") && BSON_ITER_HOLDS_UTF8(&it)) coll = bson_iter_utf8(&it, nullptr);
    if (bson_iter_init_find(&it, &h, "count") && BSON_ITER_HOLDS_INT64(&it)) count = bson_iter_int64(&it);
    // A header needs both names as strings and a count of type int64 that is not negative.
    if (db.empty() || coll.empty() || count < 0) {
      err = path + ": damaged collection header";
      return false;
    }
    // A repeated header for the same collection adds to the same Collection, where a repeated _id
    // then fails.
    Collection& c = loaded[db][coll];
    for (int64_t i = 0; i < count; ++i) {
      bson_t d;
      if (!NextDoc(data, off, &d)) {
        err = path + ": truncated or damaged";
        return false;
      }
      // Each document is copied out of the file buffer before that buffer is freed.
      if (!c.Insert(std::make_shared<const std::string>(Bytes(&d)))) {
        err = path + ": duplicate _id in " + db + "." + coll;
        return false;
      }
    }
  }
  std::unique_lock<std::shared_mutex> lock(store.mu);
  // The whole set of databases is replaced, unlike LoadFixture, which replaces only the
  // collections it names.
  store.dbs = std::move(loaded);
  ++store.generation;
  return true;
}

}  // namespace minimongod
