/*
 * Builds pseudo-random guide texts by plain string concatenation, either in memory as a playlist
 * and guide document or on disk as three server data files. Both builders create their own
 * generator from the same seed and draw one programme at a time, so the order of the draws decides
 * every text that follows. Nothing escapes the pieces as they are joined, so the generator must
 * deliver them as finished XML. The times kept beside the in-memory guide let a caller work out
 * how many programmes a window should yield.
 */
#include "GuideDocuments.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "standin/common/LocalTime.h"

namespace bench {

namespace {

const char* const kWords[] = {"river",  "studio",   "evening", "report", "island",  "kitchen",
                              "season", "market",   "weather", "match",  "story",   "journey",
                              "garden", "history",  "machine", "city",   "family",  "quiz",
                              "live",   "mountain", "ocean",   "music",  "science", "night"};
const char* const kCategories[] = {"News",    "Sport",    "Film", "Series", "Documentary",
                                   "Kids",    "Music",    "Quiz", "Drama",  "Comedy",
                                   "Weather", "Magazine", "Talk"};

template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) {
  return N;
}

// One programme's texts, already written as XML text (entities included).
struct Programme {
  // A multiple of five and at least 20, so the loops that advance by it always end.
  int minutes;
  std::string title;
  std::string category;
  std::string description;
  std::string icon;
};

class Generator {
 public:
  // The count must not be zero. The remainder of the raw engine output is used because the
  // standard fixes the sequence of mt19937 but not how its distributions map it, so texts could
  // differ between libraries.
  size_t pick(size_t count) { return static_cast<size_t>(engine_() % count); }

  Programme next(int channel, int programme) {
    Programme result;
    result.minutes = 20 + 5 * static_cast<int>(pick(15));  // 20 to 90 minutes
    result.title = word();
    result.title[0] = static_cast<char>(result.title[0] - 'a' + 'A');
    if (pick(8) == 0) {
      result.title += " &amp; ";
      result.title += word();
    } else {
      // append returns the title itself, so the words land in it; the space is added here because
      // appendWords puts none before its first word. With 1 or 2 more words the title has two or
      // three.
      appendWords(result.title.append(" "), 1 + pick(2));
    }
    result.category = kCategories[pick(CountOf(kCategories))];
    appendWords(result.description, 4 + pick(12));
    if (pick(3) == 0)
      result.description += " &amp; more, &quot;live&quot; from the studio &lt;HD&gt;";
    result.description += '.';
    char icon[96];
    snprintf(icon, sizeof(icon), "http://img.quellvar.bench/epg/%04d/%05d.jpg", channel + 1,
             programme);
    result.icon = icon;
    return result;
  }

 private:
  const char* word() { return kWords[pick(CountOf(kWords))]; }
  void appendWords(std::string& text, size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (i > 0)
        text += ' ';
      text += word();
    }
  }

  std::mt19937 engine_{20270325u};
};

std::string Numbered(const char* format, int number) {
  char text[32];
  snprintf(text, sizeof(text), format, number);
  return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  // Closing first flushes the buffer, so a full disk shows in the stream state tested next.
  file.close();
  if (!file)
    throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

long long GuideDocuments::Overlapping(time_t start, time_t end) const {
  long long count = 0;
  for (const auto& times : programmeTimes) {
    // Touching counts: for the window 100 to 200, programmes from 50 to 100 and from 200 to 260
    // are both in, one from 40 to 99 is not.
    if (times.second >= start && times.first <= end)
      count++;
  }
  return count;
}

time_t LocalMidnight(int year, int month, int day) {
  return standin::localTime(year, month, day);
}

GuideDocuments MakeGuideDocuments(int channels, int days, time_t firstDay) {
  GuideDocuments documents;
  Generator generator;
  documents.channels = channels;
  documents.first = firstDay;
  documents.last = firstDay;
  // Days are counted as 86,400 seconds each, so a range begun at midnight that crosses a one-hour
  // spring change ends at 01:00 local time. The cast comes first so that the product is computed
  // in time_t. Zero days give channels without programmes.
  const time_t guideEnd = firstDay + static_cast<time_t>(days) * 24 * 60 * 60;

  documents.playlist =
      "<result><categories><category id=\"1\" name=\"All\"/></categories><channels>";
  // A size estimate that spares repeated regrowth: 1000 channels over 7 days reserve 53.2 MB.
  documents.guide.reserve(static_cast<size_t>(channels) * days * 7600);
  documents.guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<programms>\n";
  for (int channel = 0; channel < channels; channel++) {
    const std::string number = Numbered("%04d", channel + 1);
    const std::string guideId = "g" + number;
    const std::string name = "Channel " + number;
    documents.playlist += "<channel id=\"" + std::to_string(kFirstChannelId + channel) +
                          "\" epg_id=\"" + guideId + "\" name=\"" + name +
                          "\" group=\"1\" logo=\"c" + number + ".png\"/>";

    documents.guide += "<channel id=\"" + guideId + "\" name=\"" + name + "\">\n";
    int index = 0;
    // Only the start is held below guideEnd: a channel's last programme may run up to 85 minutes
    // past it, which is why the end of the guide is taken as the largest stop over all channels.
    for (time_t start = firstDay; start < guideEnd; index++) {
      const Programme programme = generator.next(channel, index);
      const time_t stop = start + 60 * programme.minutes;
      documents.guide += "<program start=\"" + standin::guideDateTime(start) + "\" stop=\"" +
                         standin::guideDateTime(stop) + "\" title=\"" + programme.title +
                         "\" category=\"" + programme.category + "\"><description>" +
                         programme.description + "</description><icon src=\"" + programme.icon +
                         "\"/></program>\n";
      // Must record exactly what was just written, since Overlapping counts from these pairs
      // alone.
      documents.programmeTimes.emplace_back(start, stop);
      if (stop > documents.last)
        documents.last = stop;
      start = stop;
    }
    documents.guide += "</channel>\n";
  }
  documents.playlist += "</channels></result>";
  documents.guide += "</programms>\n";
  return documents;
}

void WriteServerData(const std::filesystem::path& directory, int channels, int withoutGuide) {
  Generator generator;
  std::string lineUp =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lineup>\n"
      "<categories><category id=\"1\" name=\"All\"/></categories>\n<channels>\n";
  std::string schedule = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schedule>\n";
  for (int channel = 0; channel < channels + withoutGuide; channel++) {
    const std::string id = std::to_string(kFirstChannelId + channel);
    const bool named = channel < channels;
    // The extra channels restart their numbering: with 250 named channels, index 250 has id 1251
    // and guide id none0001.
    const std::string number = Numbered("%04d", named ? channel + 1 : channel - channels + 1);
    lineUp += "<channel id=\"" + id + "\" epg_id=\"" + (named ? "g" : "none") + number +
              "\" name=\"" + (named ? "Channel " : "No guide ") + number + "\" logo=\"c" + number +
              ".png\" category=\"1\"/>\n";
    schedule += "<channel id=\"" + id + "\">\n";
    int index = 0;
    // Minutes since midnight; only the start is written, so the last programme may reach past the
    // day's end. Minute 1435 becomes 23:55.
    for (int minute = 0; minute < 24 * 60; index++) {
      const Programme programme = generator.next(channel, index);
      char at[32];
      snprintf(at, sizeof(at), "%02d:%02d", minute / 60, minute % 60);
      schedule += std::string("<program at=\"") + at + "\" title=\"" + programme.title +
                  "\" category=\"" + programme.category + "\" icon=\"" + programme.icon +
                  "\"><description>" + programme.description + "</description></program>\n";
      minute += programme.minutes;
    }
    schedule += "</channel>\n";
  }
  lineUp += "</channels>\n</lineup>\n";
  schedule += "</schedule>\n";

  // Finished recordings and timers, so that a timer request has a few records to deliver.
  const char* const kStarts[] = {"-2d 18:30", "-1d 20:15", "+1d 20:15", "+2d 21:00",
                                 "+3d 15:00", "+1d 06:00", "-1d 12:00", "+2d 09:30"};
  // Entry i belongs to entry i of kStarts, whose length drives the loop, so both lists must grow
  // together.
  const char* const kStatuses[] = {"Finished", "Finished", "Wait",  "Wait",
                                   "Init",     "Wait",     "Error", "Wait"};
  std::string records = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sample-records>\n";
  for (size_t i = 0; i < CountOf(kStarts); i++) {
    // The remainder keeps the records on channels that have a guide: with 3 channels the ids run
    // 1001, 1002, 1003, 1001. The channel count must be at least 1.
    records += "<record title=\"Recording " + std::to_string(i + 1) + "\" channel_id=\"" +
               std::to_string(kFirstChannelId + static_cast<int>(i) % channels) + "\" start=\"" +
               kStarts[i] + "\" duration=\"3600\" status=\"" + kStatuses[i] + "\"/>\n";
  }
  records += "</sample-records>\n";

  WriteFile(directory / "lineup.xml", lineUp);
  WriteFile(directory / "schedule.xml", schedule);
  WriteFile(directory / "sample-records.xml", records);
}

}  // namespace bench
