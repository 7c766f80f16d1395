#include "kit/ui/InterfaceOrientation.h"

namespace kit {

std::string toString(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::portrait:
            return "portrait";
        case InterfaceOrientation::portraitUpsideDown:
            return "portraitUpsideDown";
        case InterfaceOrientation::landscapeLeft:
            return "landscapeLeft";
        case InterfaceOrientation::landscapeRight:
            return "landscapeRight";
    }
    return "portrait";
}

}  // namespace kit
