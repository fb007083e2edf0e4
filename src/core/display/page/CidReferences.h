#pragma once
// Points "cid:" and Content-Location references of a body at the files the decoder saved, marking
// those attachments as shown; with removePictures the referencing tags go instead (composition).
#include "display/page/ArticleAffiche.h"

namespace vostrel {

struct CidOptions {
    bool removePictures = false;   // delete the referencing tags
    bool forceDetection = false;   // ForceDetectionCID: "cid:" anywhere inside tags
    bool removeSounds = false;     // EnleverSonHTML: background sounds lose their file
};

// Returns the rewritten text; hasSound tells whether a background-sound tag was seen.
QString replaceCid(const QString &text, QList<TAttachementAffiche> &attachments, const CidOptions &options,
                   bool *hasSound = nullptr);

} // namespace vostrel
