#include "engine/net/bounded_json.h"

#include "platform/errors.h"

namespace trovane {
namespace {

using Json = nlohmann::json;

// The library's own tree builder (from its detail namespace: the public parse
// takes no bounds), with the bounds checked on every event before the builder
// sees it. The library's filtering callback parser would do the same checks,
// but it scans a whole array again after each object in it: a long list of
// objects (a large session) then takes quadratic time.
class BoundedBuilder final
{
public:
    BoundedBuilder(Json& root, const ReceiverLimits& limits) : m_builder(root), m_limits(limits) {}

    bool null() { return value() && m_builder.null(); }
    bool boolean(bool v) { return value() && m_builder.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return value() && m_builder.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value() && m_builder.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& text)
    {
        return value() && m_builder.number_float(v, text);
    }
    bool string(Json::string_t& v) { return value() && m_builder.string(v); }
    bool binary(Json::binary_t& v) { return value() && m_builder.binary(v); }
    bool start_object(std::size_t length) { return open() && m_builder.start_object(length); }
    bool key(Json::string_t& v) { return m_builder.key(v); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t length) { return open() && m_builder.start_array(length); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return m_builder.parse_error(position, token, error);
    }

private:
    bool value()
    {
        if (++m_values > m_limits.maxJsonValues)
            throw FormatError(
                QStringLiteral("The JSON text holds more than %1 values.").arg(m_limits.maxJsonValues));
        return true;
    }
    bool open()
    {
        if (++m_depth > m_limits.maxJsonDepth)
            throw FormatError(
                QStringLiteral("The JSON text nests deeper than %1 levels.").arg(m_limits.maxJsonDepth));
        return value();
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    const ReceiverLimits& m_limits;
    int m_depth = 0;
    qint64 m_values = 0;
};

} // namespace

nlohmann::json readBoundedJson(QByteArrayView text, const ReceiverLimits& limits)
{
    Json root;
    BoundedBuilder builder(root, limits);
    // Malformed text makes the builder throw the reader's parse error.
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
}

} // namespace trovane
