/*
 * Builds the JSON forms of channels, programmes, timers and recordings, one object per record with
 * its members in the order of the set calls. Fixed-size fields go through fieldText, which stops
 * at the field's end, so an unterminated one is not read past, and an empty one becomes "".
 * Programme texts can be null as well and go through nullableText. The results hold copies, so
 * they do not depend on the record they came from.
 */
#include "RecordJson.h"

#include "TimeText.h"

namespace pvrhost {

Json timeJson(time_t time) {
  return Json(isoDateTime(time));
}

Json channelJson(const PVR_CHANNEL& channel) {
  // set answers a reference to the temporary object, so the return copies the finished value out
  // before the temporary ends.
  return Json::object()
      .set("uniqueId", channel.iUniqueId)
      .set("number", channel.iChannelNumber)
      .set("name", fieldText(channel.strChannelName))
      .set("radio", channel.bIsRadio)
      .set("streamUrl", fieldText(channel.strStreamURL))
      .set("iconPath", fieldText(channel.strIconPath))
      .set("inputFormat", fieldText(channel.strInputFormat))
      .set("encryptionSystem", channel.iEncryptionSystem)
      .set("hidden", channel.bIsHidden);
}

Json nullableText(const std::string& text, bool isNull) {
  // Keeps a text handed over as null apart from an empty one: null against "".
  return isNull ? Json() : Json(text);
}

Json programmeJson(const standin::EpgTag& tag) {
  return Json::object()
      .set("broadcastId", tag.uniqueBroadcastId)
      .set("title", nullableText(tag.title, tag.titleNull))
      .set("start", timeJson(static_cast<time_t>(tag.startTime)))
      .set("end", timeJson(static_cast<time_t>(tag.endTime)))
      .set("channelNumber", tag.channelNumber)
      .set("plotOutline", nullableText(tag.plotOutline, tag.plotOutlineNull))
      .set("plot", nullableText(tag.plot, tag.plotNull))
      .set("iconPath", nullableText(tag.iconPath, tag.iconPathNull))
      .set("genreType", tag.genreType)
      .set("genreSubType", tag.genreSubType)
      .set("genreDescription", nullableText(tag.genreDescription, tag.genreDescriptionNull))
      .set("episodeName", nullableText(tag.episodeName, tag.episodeNameNull));
}

Json timerJson(const PVR_TIMER& timer, const LineUp& lineUp) {
  // The cast gives the unsigned key that indexChannels stores, so `lineUp` must be indexed. When
  // the id finds nothing, "channel" is null and "channelUid" still tells which id the timer
  // carries.
  const PVR_CHANNEL* channel =
      channelByUid(lineUp, static_cast<unsigned int>(timer.iClientChannelUid));
  return Json::object()
      .set("recordId", fieldText(timer.strDirectory))
      .set("clientIndex", timer.iClientIndex)
      .set("channelUid", timer.iClientChannelUid)
      .set("channel", channel != nullptr ? channelJson(*channel) : Json())
      .set("start", timeJson(timer.startTime))
      .set("end", timeJson(timer.endTime))
      .set("state", timer.state)
      .set("stateName", timerStateName(timer.state))
      .set("stateMeaning", timerStateMeaning(timer.state))
      .set("title", fieldText(timer.strTitle))
      .set("summary", fieldText(timer.strSummary));
}

Json recordingJson(const PVR_RECORDING& recording) {
  // The exact seconds stand beside the rounded minutes: 5430 seconds give 5460 / 60 = 91 minutes.
  return Json::object()
      .set("recordingId", fieldText(recording.strRecordingId))
      .set("title", fieldText(recording.strTitle))
      .set("channelName", fieldText(recording.strChannelName))
      .set("start", timeJson(recording.recordingTime))
      .set("durationSeconds", recording.iDuration)
      .set("durationMinutes", minutesOf(recording.iDuration))
      .set("streamUrl", fieldText(recording.strStreamURL))
      .set("directory", fieldText(recording.strDirectory))
      .set("plotOutline", fieldText(recording.strPlotOutline))
      .set("plot", fieldText(recording.strPlot))
      .set("iconPath", fieldText(recording.strIconPath))
      .set("thumbnailPath", fieldText(recording.strThumbnailPath))
      .set("playCount", recording.iPlayCount);
}

}  // namespace pvrhost
