#pragma once
// The calls of other subsystems' facades that the account screens make, in one place so that
// each becomes a one-line switch once that facade is on the main line. Each sends its phone
// action with the parameters the facade sends and hands (operation, document, error) to the
// handler once on the main thread.
#include <optional>
#include <string>

#include "src/service/VTWebService.h"

namespace VTAccountNeighbours {
// "qryLocation" without parameters, never read from the answer cache; a successful answer is
// stored there under the key of "qryLocation", as the cinema facade stores it.
void qryLocation(VTWebService::CompletionHandler handler);
// "qrySearchSimpleCinema" with "searchKey" and "searchValue".
void qrySearchSimpleCinema(const std::string& searchKey, const std::string& searchValue,
                           VTWebService::CompletionHandler handler);
// "qryCinemaConfig" with "cinemaId" and "cinemaLinkId".
void qryCinemaConfig(const std::string& cinemaId, const std::string& linkId,
                     VTWebService::CompletionHandler handler);
// "phoneUserCardRelationList" with "phoneUserName".
void memberCardRelationListWithUserName(const std::optional<std::string>& userName,
                                        VTWebService::CompletionHandler handler);
}  // namespace VTAccountNeighbours
