// The two option records of one conversion job, made the same way by the batch of the
// application and by the command-line converter.
#pragma once

#include <string>

#include "jobs/job_record.h"
#include "jobs/profile_mapping.h"
#include "jobs/picture_adjustments.h"
#include "jobs/smart_copy.h"
#include "engine/option_records.h"

namespace tovi {

// Resets AInput and AOutput and fills them for AJob converted with profile ACode into
// AOutputFile: the trim range, the crop, the zoom mode stored for the profile, the profile
// mapping, current encoder names and the hook switch. AForcedFormat is the source's forced
// demuxer name (usually empty). A source stream that already is what the profile asks for and
// that the job leaves alone is copied, unless AEnv.NoCopyReason is set; returns what was
// decided per stream. Raises what the mapping raises.
TCopyDecision MakeJobOptions(const TlvFilesRecord& AJob, int ACode, const std::string& AOutputFile,
                    const TSourceValues& ASource, const std::string& AForcedFormat,
                    const TMappingEnv& AEnv, TInputOptions& AInput, TOutputOptions& AOutput);

// Whether the job's frames must go through the per-frame hook: adjustments that are not
// neutral, or a watermark item that draws.
bool JobWantsHook(const TlvFilesRecord& AJob);
TPictureAdjustments JobAdjustments(const TlvFilesRecord& AJob);

}  // namespace tovi
