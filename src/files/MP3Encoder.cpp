/*
 * Ties the encoder's lifetime to the object, tolerating a failed lame_init.
 */
#include "files/MP3Encoder.h"

#include <lame/lame.h>

namespace tavrin {

MP3Encoder::MP3Encoder() : flags_(lame_init()) {}

MP3Encoder::~MP3Encoder() {
    if (flags_)
        lame_close(flags_);
}

}  // namespace tavrin
