// The one copy of the JSON classes tamvo_json_instances.h declares.
#include "tamvo_json_instances.h"

TAMVO_JSON_INSTANCES(, nlohmann::json)
TAMVO_JSON_INSTANCES(, nlohmann::ordered_json)
