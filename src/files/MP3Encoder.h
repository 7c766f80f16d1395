#pragma once
// The owner of one LAME encoder: made with lame_init, closed with lame_close when it goes.
// One job thread uses it at a time.

#include <memory>

struct lame_global_struct;

namespace tavrin {

class MP3Encoder {
  public:
    // A new encoder with the library's defaults; check valid() (lame_init can fail).
    MP3Encoder();
    ~MP3Encoder();
    MP3Encoder(const MP3Encoder&) = delete;
    MP3Encoder& operator=(const MP3Encoder&) = delete;

    bool valid() const { return flags_ != nullptr; }
    // The handle for LAME's calls.
    lame_global_struct* get() const { return flags_; }

  private:
    lame_global_struct* flags_;
};

}  // namespace tavrin
