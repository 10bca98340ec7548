#pragma once
// The recorder's list of records: finished recordings and scheduled, running or failed ones. It is
// kept in DIR/records.xml and written there again after every change, so that it survives a
// restart. Statuses follow the clock as a real recorder's do: a scheduled record whose start has
// come is recording, a recording whose end has come is finished.
//
// Not thread-safe: the server calls it under its own lock.

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LineUp.h"

namespace standin {

struct Record {
  std::string id;  // letters and digits only
  std::string title;
  int channelId;
  std::time_t start;
  long long duration;  // seconds
  std::string status;  // "Init", "Wait", "Start", "Finished" or "Error"
};

// A command's query parameters, already percent-decoded.
using CommandArguments = std::map<std::string, std::string>;

class RecordList {
 public:
  // Reads DIR/records.xml. When the directory has none yet, makes it from DIR/sample-records.xml,
  // whose times are relative to today (see README.md), and writes it. Throws StandInError naming
  // the file and line of a malformed record, or the file that cannot be written.
  RecordList(std::filesystem::path dataDirectory, const LineUp& lineUp, std::time_t now);

  // The record list document, statuses brought up to `now` first (and saved when they changed).
  // Every record's url is `baseUrl` + "records/play?id=" + its id.
  std::string document(const std::string& baseUrl, std::time_t now);

  // The commands. Each answers the reply text: "OK" when done, otherwise a short refusal beginning
  // with "ERROR:" and the list is unchanged.
  // add: channel_id (a channel of `lineUp`), start and end (DDMMYYYY_HHMMSS, end not before
  // start and not yet passed at `now`) and a non-empty name make a new scheduled record with a new
  // id. The times must be ones the record list can hold (from 1970 on, at most INT_MAX seconds
  // long), and a record of the same channel, times and name must not be on the list already.
  // A list that cannot be saved answers a refusal that names no file (the file goes to
  // standard error).
  std::string add(const CommandArguments& arguments, const LineUp& lineUp, std::time_t now);
  // del: removes the record with the id.
  std::string remove(const CommandArguments& arguments, std::time_t now);
  // stop: a record that is recording is finished now, its duration cut to what was recorded.
  std::string stop(const CommandArguments& arguments, std::time_t now);

  // The record with `id` as of `now`, or nothing.
  std::optional<Record> find(const std::string& id, std::time_t now);

 private:
  void materialiseSample(const LineUp& lineUp, std::time_t now);
  void readSaved();
  // Moves statuses on to `now`; true when any changed.
  static bool advance(std::vector<Record>& records, std::time_t now);
  // Throws StandInError when the list cannot be saved.
  void advanceAndSave(std::time_t now);
  // advanceAndSave for a request: a failed save is reported on standard error and the statuses
  // are moved on in memory all the same.
  void bringUpToDate(std::time_t now);
  std::string newId();
  // Runs `change` on a copy of the list and the record named by the "id" argument, and keeps the
  // copy unless the change answers a refusal (an empty answer means done).
  using RecordPosition = std::vector<Record>::iterator;
  using RecordChange = std::function<std::string(std::vector<Record>&, RecordPosition)>;
  std::string changeRecord(const CommandArguments& arguments, std::time_t now,
                           const RecordChange& change);
  // Writes `records` to records.xml through a temporary file and a rename, then keeps them.
  void replaceWith(std::vector<Record> records);
  // replaceWith for a command: "OK", or the refusal that says why the list could not be written.
  std::string commit(std::vector<Record> records);

  const std::filesystem::path dataDirectory;
  std::vector<Record> records;
  std::mt19937 idGenerator;
};

}  // namespace standin
