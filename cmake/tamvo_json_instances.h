// The JSON parser, lexer, DOM builders and printer for the two document types and the two inputs
// (character pointers, strings) the tree uses, compiled once in tamvo_json_instances.cpp. Every
// unit sees them through the precompiled headers and calls that one copy instead of optimising and
// emitting its own.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

#define TAMVO_JSON_INSTANCES(how, Json)                                                                 \
    how template class nlohmann::detail::lexer<Json, nlohmann::detail::iterator_input_adapter<const char*>>; \
    how template class nlohmann::detail::lexer<Json,                                                    \
        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;                       \
    how template class nlohmann::detail::parser<Json, nlohmann::detail::iterator_input_adapter<const char*>>; \
    how template class nlohmann::detail::parser<Json,                                                   \
        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;                       \
    how template class nlohmann::detail::json_sax_dom_parser<Json>;                                      \
    how template class nlohmann::detail::json_sax_dom_callback_parser<Json>;                             \
    how template class nlohmann::detail::serializer<Json>;

TAMVO_JSON_INSTANCES(extern, nlohmann::json)
TAMVO_JSON_INSTANCES(extern, nlohmann::ordered_json)
