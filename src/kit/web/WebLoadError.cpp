#include "kit/web/WebLoadError.h"

namespace kit {

Error webLoadError(const std::string& domain, long code, const std::string& description,
                   const std::optional<URL>& failingURL) {
    if (!failingURL) {
        return Error(domain, code,
                     Value::dictionary({{kLocalizedDescriptionKey, Value(description)}}));
    }
    return Error(
        domain, code,
        Value::dictionary({{kLocalizedDescriptionKey, Value(description)},
                           {kErrorFailingURLStringKey, Value(failingURL->absoluteString())},
                           {kErrorFailingURLKey, Value(*failingURL)}}));
}

}  // namespace kit
