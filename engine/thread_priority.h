// Thread priorities of the workers and how they map onto the system's scheduling.
#pragma once

namespace tovi {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

const char* ThreadPriorityName(TThreadPriority APriority);

// The niceness a priority asks for (idle runs in the idle scheduling class).
int ThreadPriorityNice(TThreadPriority APriority);

// Applies the priority to the calling thread. A priority above normal that the system refuses
// falls back to normal and is logged; returns False then.
bool ApplyThreadPriority(TThreadPriority APriority);

// Makes the calling thread ASteps nicer than it is now (at most 19); threads it starts later
// inherit that.
void LowerThisThread(int ASteps);

}  // namespace tovi
