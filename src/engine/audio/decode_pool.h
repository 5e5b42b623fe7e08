// The shared decode worker of streaming clips, in the platform's form: a
// background thread (decode_pool.cpp), or turns from the browser's frame
// loop within a time budget (decode_pool_web.cpp). CMake picks the file.
#pragma once
#include <memory>

namespace ve {

class AudioClip;

namespace decode_pool {
// Starts the worker now (a thread made after it is torn down before it).
void Start();
void Submit(std::weak_ptr<AudioClip> clip);
// Held, clips decode no further until let go (a start keeps its cores).
void Hold(bool hold);
// Lock-free: the mixer's thread calls it when a voice needs a block.
void Wake();
// Returns once the clip is decoded whole (tools and tests, never a frame).
void WaitDone(const AudioClip& clip);
}  // namespace decode_pool

}  // namespace ve
