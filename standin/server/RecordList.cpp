/*
 * Holds the recorder's records in memory and answers the list, add, delete and stop requests on
 * them. The constructor fills the list from the saved file or from the sample; after that each
 * request first moves the statuses on to `now`. A command then edits a copy, which is written to
 * disk before it takes the place of the list in memory, so a failed save leaves the command
 * without effect. Bad arguments come back as refusal text, while trouble with files travels as
 * StandInError until a request reports it.
 */
#include "RecordList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "ProblemReport.h"
#include "standin/common/LocalTime.h"
#include "standin/common/WholeNumber.h"
#include "standin/common/XmlEscape.h"
#include "standin/common/StandInError.h"
#include "standin/common/XmlFile.h"

namespace standin {

namespace {

const char* const kRecordFile = "records.xml";
const char* const kSampleRecordFile = "sample-records.xml";
const char* const kStatusWords[] = {"Init", "Wait", "Start", "Finished", "Error"};

// What records.xml can hold, and so what the list accepts at all: a start in seconds since the
// epoch that the platform's time value holds (from 1970 on), and a duration that fits the
// add-on's 32-bit int. A record outside them would be written and then refused at the next start.
const long long kEarliestStart = 0;
const long long kLatestStart = std::numeric_limits<std::time_t>::max();
const long long kLongestDuration = INT_MAX;

bool isStorableStart(long long start) {
  return start >= kEarliestStart && start <= kLatestStart;
}

bool isStatusWord(const std::string& status) {
  return std::find(std::begin(kStatusWords), std::end(kStatusWords), status) !=
         std::end(kStatusWords);
}

// Ids go into XML attributes and play urls without escaping of their own, so nothing but ASCII
// letters and digits may pass, whatever the locale.
bool isPlainId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::string readStatus(const XmlFile& file, const XmlNode& node) {
  std::string status = file.requiredAttribute(node, "status");
  if (!isStatusWord(status)) {
    file.fail(node, "status \"" + status + "\" is not one of Init, Wait, Start, Finished, Error");
  }
  return status;
}

// write may take fewer bytes than offered: when it takes 4096 of 10000, the next call offers the
// 5904 from offset 4096. A call interrupted by a signal is made again.
void writeAll(int descriptor, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result < 0) {
      throw std::system_error(errno, std::generic_category());
    }
    written += static_cast<size_t>(result);
  }
}

// Writes `text` as `path` so that a reader sees either the old file or the whole new one.
void writeFileAtomically(const std::filesystem::path& path, const std::string& text) {
  // The temporary file lies beside its target because rename cannot cross file systems. Its name
  // is fixed, so two saves at once would collide; the server's lock has to keep them apart.
  const std::filesystem::path temporary = path.string() + ".tmp";
  int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    throw StandInError("cannot write " + temporary.string() + ": " + std::strerror(errno));
  }
  try {
    writeAll(descriptor, text);
    // The data has to reach the disk before the rename, or a crash could leave the final name on a
    // file with missing content.
    if (::fsync(descriptor) != 0) {
      throw std::system_error(errno, std::generic_category());
    }
  } catch (const std::system_error& error) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    throw StandInError("cannot write " + temporary.string() + ": " + error.code().message());
  }
  ::close(descriptor);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // unlink may overwrite errno, so the reason for the failed rename is kept first.
    int renameError = errno;
    ::unlink(temporary.c_str());
    throw StandInError("cannot replace " + path.string() + ": " + std::strerror(renameError));
  }
}

std::string argument(const CommandArguments& arguments, const char* name) {
  auto found = arguments.find(name);
  return found == arguments.end() ? std::string() : found->second;
}

// The steps of the add command. Each answers its refusal, or nothing when it found what it
// reads.

// channel_id: a channel of `lineUp`.
std::string addedChannel(const CommandArguments& arguments, const LineUp& lineUp, int& channelId) {
  const std::string channel = argument(arguments, "channel_id");
  const std::optional<long long> number = parseWholeNumber(channel);
  // The comparison with INT_MAX comes before the cast, so 2147483648 is refused as unknown and not
  // narrowed to some other number.
  if (!number || *number > INT_MAX || lineUp.findChannel(static_cast<int>(*number)) == nullptr) {
    return "ERROR: unknown channel " + channel;
  }
  channelId = static_cast<int>(*number);
  return "";
}

// start and end: a span the record list can hold that has not passed at `now`.
std::string addedTimes(const CommandArguments& arguments, std::time_t now, std::time_t& start,
                       std::time_t& end) {
  const std::string startText = argument(arguments, "start");
  const std::optional<std::time_t> startRead = parseCommandDateTime(startText);
  if (!startRead) {
    return "ERROR: unreadable start time '" + startText + "' (DDMMYYYY_HHMMSS)";
  }
  const std::string endText = argument(arguments, "end");
  std::optional<std::time_t> endRead = parseCommandDateTime(endText);
  if (!endRead) {
    return "ERROR: unreadable end time '" + endText + "' (DDMMYYYY_HHMMSS)";
  }
  // An end in a repeated hour that falls before its start only because it was read as the first
  // pass is its second pass: 02:30 summer time to 02:10 winter time.
  if (*endRead < *startRead) {
    endRead = laterPass(*endRead);
  }
  // laterPass answers nothing when there is no second pass, and the end is then refused. With
  // clocks put back one hour, the example above ends 40 minutes after its start, 2400 seconds. An
  // end equal to the start passes.
  if (!endRead || *endRead < *startRead) {
    return "ERROR: end " + endText + " is before start " + startText;
  }
  // This comes before the subtraction below: with the start at or after 0 and the end not before
  // it, the difference cannot overflow.
  if (!isStorableStart(*startRead)) {
    return "ERROR: start " + startText + " is outside the times the record list can hold";
  }
  if (*endRead - *startRead > kLongestDuration) {
    return "ERROR: from " + startText + " to " + endText + " is longer than the " +
           std::to_string(kLongestDuration) + " seconds a record can last";
  }
  // An end equal to `now` counts as passed, as in advance. A start in the past is accepted; the
  // record turns from Wait to Start at the next request.
  if (*endRead <= now) {
    return "ERROR: end " + endText + " has passed already";
  }
  start = *startRead;
  end = *endRead;
  return "";
}

// name: a title, without NUL bytes.
std::string addedName(const CommandArguments& arguments, std::string& name) {
  name = argument(arguments, "name");
  if (name.empty()) {
    return "ERROR: missing name";
  }
  if (name.find('\0') != std::string::npos) {
    return "ERROR: name holds a NUL byte";
  }
  return "";
}

std::vector<Record>::iterator findById(std::vector<Record>& records, const std::string& id) {
  return std::find_if(records.begin(), records.end(),
                      [&id](const Record& record) { return record.id == id; });
}

}  // namespace

RecordList::RecordList(std::filesystem::path dataDirectory, const LineUp& lineUp, std::time_t now)
    : dataDirectory(std::move(dataDirectory)), idGenerator(std::random_device{}()) {
  // The mere presence of the file decides. A malformed one makes the start fail in readSaved and
  // is not replaced from the sample, which would lose the records.
  if (std::filesystem::exists(this->dataDirectory / kRecordFile)) {
    readSaved();
  } else {
    materialiseSample(lineUp, now);
  }
  advanceAndSave(now);
}

void RecordList::materialiseSample(const LineUp& lineUp, std::time_t now) {
  XmlFile file(dataDirectory / kSampleRecordFile);
  std::vector<Record> sample;
  for (const XmlNode* node = file.root("sample-records").first_node("record"); node != nullptr;
       node = node->next_sibling("record")) {
    Record record;
    record.title = file.requiredAttribute(*node, "title");
    record.channelId = static_cast<int>(file.numberAttribute(*node, "channel_id", 1, INT_MAX));
    if (lineUp.findChannel(record.channelId) == nullptr) {
      file.fail(*node, "unknown channel " + std::to_string(record.channelId));
    }
    std::string start = file.requiredAttribute(*node, "start");
    std::optional<std::time_t> startTime;
    try {
      startTime = parseRelativeTime(start, now);
    } catch (const TimeOutOfRange&) {
      // Read as a time that cannot be held: not one of the sample's times either.
    }
    // An empty startTime stands for unreadable text and for a time out of range alike. The code
    // counts on fail not returning, because startTime is dereferenced below.
    if (!startTime) {
      file.fail(*node, "start \"" + start + "\" is neither \"+Nd HH:MM\" nor \"now+Nm\"");
    }
    record.start = *startTime;
    record.duration = file.numberAttribute(*node, "duration", 0, kLongestDuration);
    record.status = readStatus(file, *node);
    sample.push_back(std::move(record));
  }
  // Ids are given only now, so that every directory made from the sample has ids of its own;
  // newId keeps them apart from those already in `records`.
  for (Record& record : sample) {
    record.id = newId();
    // Each record joins the list before the next id is drawn, so that newId also sees the ids
    // given in this loop.
    records.push_back(record);
  }
  replaceWith(records);
}

void RecordList::readSaved() {
  XmlFile file(dataDirectory / kRecordFile);
  for (const XmlNode* node = file.root("records").first_node("record"); node != nullptr;
       node = node->next_sibling("record")) {
    Record record;
    record.id = file.requiredAttribute(*node, "id");
    if (!isPlainId(record.id)) {
      file.fail(*node, "id \"" + record.id + "\" is not made of letters and digits");
    }
    if (findById(records, record.id) != records.end()) {
      file.fail(*node, "record id " + record.id + " appears twice");
    }
    record.title = XmlFile::attribute(*node, "title").value_or("");
    // Looser than the sample: channel 0 passes, and so does a channel that is no longer in the
    // line-up, which is not consulted here.
    record.channelId = static_cast<int>(file.numberAttribute(*node, "channel_id", 0, INT_MAX));
    record.start = static_cast<std::time_t>(
        file.numberAttribute(*node, "start_time", kEarliestStart, kLatestStart));
    record.duration = file.numberAttribute(*node, "duration", 0, kLongestDuration);
    record.status = readStatus(file, *node);
    records.push_back(std::move(record));
  }
}

bool RecordList::advance(std::vector<Record>& records, std::time_t now) {
  bool changed = false;
  for (Record& record : records) {
    // The two tests follow each other, so one call can take a record from Wait through Start to
    // Finished: start 1000 and duration 600 pass both at now 2000, and also at 1600, the end
    // itself. Init, Error and Finished stay as they are.
    if (record.status == "Wait" && record.start <= now) {
      record.status = "Start";
      changed = true;
    }
    if (record.status == "Start" && record.start + record.duration <= now) {
      record.status = "Finished";
      changed = true;
    }
  }
  return changed;
}

void RecordList::advanceAndSave(std::time_t now) {
  std::vector<Record> advanced = records;
  if (advance(advanced, now)) {
    replaceWith(std::move(advanced));
  }
}

// A letter and seven letters or digits, drawn again while the id is taken. The comparison covers
// the present list alone, not ids of records removed earlier.
std::string RecordList::newId() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  static const char kLettersAndDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The distribution includes both bounds and sizeof counts the closing NUL, hence the 2: 27 - 2 =
  // 25 is the index of 'z', and 37 - 2 = 35 that of '9'.
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  std::uniform_int_distribution<size_t> letterOrDigit(0, sizeof kLettersAndDigits - 2);
  std::string id;
  do {
    id = kLetters[letter(idGenerator)];
    while (id.size() < 8) {
      id += kLettersAndDigits[letterOrDigit(idGenerator)];
    }
  } while (findById(records, id) != records.end());
  return id;
}

void RecordList::replaceWith(std::vector<Record> replacement) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!-- The stand-in server's record list; start_time in seconds since the epoch. -->\n";
  text += "<records>\n";
  for (const Record& record : replacement) {
    // The title is the one free text here and needs escaping; ids are letters and digits, and
    // statuses come from the fixed words.
    text += "  <record id=\"" + record.id + "\" title=\"" + escapeXml(record.title) +
            "\" channel_id=\"" + std::to_string(record.channelId) + "\" start_time=\"" +
            std::to_string(static_cast<long long>(record.start)) + "\" duration=\"" +
            std::to_string(record.duration) + "\" status=\"" + record.status + "\"/>\n";
  }
  text += "</records>\n";
  // If this throws, `records` is still the old list, and a command can be refused without undoing
  // anything.
  writeFileAtomically(dataDirectory / kRecordFile, text);
  records = std::move(replacement);
}

std::string RecordList::commit(std::vector<Record> replacement) {
  try {
    replaceWith(std::move(replacement));
  } catch (const StandInError& error) {
    reportProblem(error.what());
    return "ERROR: the record list could not be saved";
  }
  return "OK";
}

void RecordList::bringUpToDate(std::time_t now) {
  try {
    advanceAndSave(now);
  } catch (const StandInError& error) {
    reportProblem(error.what());
    // The statuses follow the clock all the same; the file catches up at the next save.
    advance(records, now);
  }
}

// `baseUrl` has to end in a slash, as the path is appended directly. Starts go out in local clock
// time here, not in the epoch seconds of records.xml.
std::string RecordList::document(const std::string& baseUrl, std::time_t now) {
  bringUpToDate(now);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n";
  for (const Record& record : records) {
    text += "  <record id=\"" + record.id + "\" title=\"" + escapeXml(record.title) + "\" url=\"" +
            escapeXml(baseUrl + "records/play?id=" + record.id) + "\" start=\"" +
            guideDateTime(record.start) + "\" duration=\"" + std::to_string(record.duration) +
            "\" channel_id=\"" + std::to_string(record.channelId) + "\" status=\"" + record.status +
            "\"/>\n";
  }
  text += "</records>\n";
  return text;
}

std::string RecordList::add(const CommandArguments& arguments, const LineUp& lineUp,
                            std::time_t now) {
  bringUpToDate(now);
  int channelId = 0;
  std::time_t start = 0;
  std::time_t end = 0;
  std::string name;
  // All three steps have run, in the order written, before the loop looks at the first answer. The
  // values they set are used only when none of them refused.
  for (const std::string& refusal :
       {addedChannel(arguments, lineUp, channelId), addedTimes(arguments, now, start, end),
        addedName(arguments, name)}) {
    if (!refusal.empty()) {
      return refusal;
    }
  }
  Record added{newId(), name, channelId, start, end - start, "Wait"};
  // The status is left out of the comparison, so a finished or failed record of the same channel,
  // times and title blocks a new timer as well.
  const auto same = std::find_if(records.begin(), records.end(), [&added](const Record& record) {
    return record.channelId == added.channelId && record.start == added.start &&
           record.duration == added.duration && record.title == added.title;
  });
  if (same != records.end()) {
    return "ERROR: the same timer is on the list already as record " + same->id;
  }
  std::vector<Record> changed = records;
  changed.push_back(std::move(added));
  return commit(std::move(changed));
}

std::string RecordList::changeRecord(const CommandArguments& arguments, std::time_t now,
                                     const RecordChange& change) {
  bringUpToDate(now);
  const std::string id = argument(arguments, "id");
  std::vector<Record> changed = records;
  // The search is in the copy, because `change` edits through this iterator. It may erase the
  // record, so the iterator must not be used after the call.
  auto record = findById(changed, id);
  if (record == changed.end()) {
    return "ERROR: unknown record id '" + id + "'";
  }
  if (std::string refusal = change(changed, record); !refusal.empty()) {
    return refusal;
  }
  return commit(std::move(changed));
}

std::string RecordList::remove(const CommandArguments& arguments, std::time_t now) {
  return changeRecord(arguments, now, [](std::vector<Record>& changed, RecordPosition record) {
    changed.erase(record);
    return std::string();
  });
}

std::string RecordList::stop(const CommandArguments& arguments, std::time_t now) {
  return changeRecord(arguments, now, [now](std::vector<Record>&, RecordPosition record) {
    // Statuses were brought up to date just before, so a recording whose end has come is Finished
    // by now and is refused here.
    if (record->status != "Start") {
      return "ERROR: record " + record->id + " is not recording (" + record->status + ")";
    }
    record->status = "Finished";
    // Start 1000, planned for 3600 seconds and stopped at 1600, leaves 600. The lower bound
    // matters when the clock was set back to before the start: readSaved asks for a duration of at
    // least 0.
    record->duration = std::max<long long>(0, now - record->start);
    return std::string();
  });
}

std::optional<Record> RecordList::find(const std::string& id, std::time_t now) {
  bringUpToDate(now);
  auto record = findById(records, id);
  if (record == records.end()) {
    return std::nullopt;
  }
  return *record;
}

}  // namespace standin
