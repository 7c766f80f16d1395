#pragma once
// kit::VolumeView: the place of the system's volume control. There is no system volume here:
// the view draws nothing of its own and changes nothing. Main thread only.

#include "kit/ui/View.h"

namespace kit {

class VolumeView : public View {
  public:
    using View::View;
    std::string className() const override { return "VolumeView"; }
};

}  // namespace kit
