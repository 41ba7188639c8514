/*
 * Asks the ad service over RPC when its model in service was loaded and how long the load took,
 * and renders the answer as one HTML paragraph. AskModelLoad fills a CModelLoadNote, and
 * ModelLoadParagraph picks one of three texts from it.
 */
#include "admin/core/reload/model_load_note.h"

#include <cstdio>

#include "admin/core/reload/reinit_data.h"
#include "shared/db/db_value.h"
#include "shared/rpc/rpc_client.h"

namespace velmora {

CModelLoadNote AskModelLoad(RpcClock::time_point deadline) {
  CModelLoadNote note;
  // A negative return counts as no answer; a null loadedAt after an answer means no whole load
  // yet.
  note.answered = CallRpcGetModelLoad(deadline, &note.loadedAt, &note.loadMilliseconds) >= 0;
  return note;
}

std::string ModelLoadParagraph(const CModelLoadNote& note) {
  std::string text;
  if (!note.answered) {
    text = "The ad server does not answer.";
  } else if (!note.loadedAt.has_value()) {
    text =
        "The ad server has not read its data whole since it started: it serves what it could read and "
        "tries again.";
  } else {
    char seconds[32];
    // Milliseconds become seconds with one decimal: 4250 gives "4.2".
    std::snprintf(seconds, sizeof seconds, "%.1f", note.loadMilliseconds / 1000.0);
    // The time is the service's own text, read back as a date: nothing of
    // it reaches the page unformatted.
    text = "The ad server's data in service was loaded at " +
           FormatProgressTime(CDbValue(*note.loadedAt).AsDate()) + ", in " + seconds + " seconds.";
  }
  return "<p class=\"model-load\">" + text + "</p>";
}

}  // namespace velmora
