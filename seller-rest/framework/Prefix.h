#pragma once

// One client of the framework per class prefix: the traits type the
// templates are instantiated with, and the prefix's names for them.

#include "Api.h"
#include "ApiClient.h"
#include "Assertions.h"
#include "Configuration.h"
#include "Logger.h"
#include "Object.h"
#include "PercentEscaping.h"
#include "QueryParamCollection.h"
#include "RequestSerializer.h"
#include "ResponseDeserializer.h"
#include "Sanitizer.h"

#include <platform/Assert.h>

// Declares the traits <PFX>Traits and the prefix's names. The model classes
// of the prefix are found through <PFX>Traits::modelClass, which the model
// generator writes.
#define QV_REST_DECLARE_PREFIX(PFX, BASE_PATH)                                                               \
    struct PFX##Traits                                                                                       \
    {                                                                                                        \
        static constexpr const char* Prefix = #PFX;                                                          \
        static constexpr const char* BasePath = BASE_PATH;                                                   \
        static constexpr const char* ResponseObjectKey = #PFX "ResponseObject";                              \
        static constexpr const char* DeserializationErrorDomain = #PFX "DeserializationErrorDomainKey";      \
        static constexpr const char* LoggerLabel =                                                           \
            "-[" #PFX "Logger logResponse:responseObject:request:error:]";                                   \
        /* The model class of that name, or nullptr. */                                                      \
        static const qv::rest::ModelClass<PFX##Traits>* modelClass(const QString& name);                     \
    };                                                                                                       \
    using PFX##Configuration = qv::rest::Configuration<PFX##Traits>;                                         \
    using PFX##DefaultConfiguration = qv::rest::DefaultConfiguration<PFX##Traits>;                           \
    using PFX##BasicAuthTokenProvider = qv::rest::BasicAuthTokenProvider<PFX##Traits>;                       \
    using PFX##Logger = qv::rest::Logger<PFX##Traits>;                                                       \
    using PFX##ApiClient = qv::rest::ApiClient<PFX##Traits>;                                                 \
    using PFX##JSONRequestSerializer = qv::rest::JSONRequestSerializer;                                      \
    using PFX##QueryParamCollection = qv::rest::QueryParamCollection<PFX##Traits>;                           \
    using PFX##Sanitizer = qv::rest::Sanitizer<PFX##Traits>;                                                 \
    using PFX##ResponseDeserializer = qv::rest::ResponseDeserializer<PFX##Traits>;                           \
    using PFX##Object = qv::rest::Object<PFX##Traits>;                                                       \
    using PFX##Api = qv::rest::Api<PFX##Traits>;                                                             \
    inline const QString k##PFX##ApplicationJSONType = QStringLiteral("application/json");                   \
    inline const QString PFX##ResponseObjectErrorKey = QStringLiteral(#PFX "ResponseObject");                \
    inline const QString PFX##DeserializationErrorDomainKey =                                                \
        QStringLiteral(#PFX "DeserializationErrorDomainKey");                                                \
    inline constexpr qint64 PFX##TypeMismatchErrorCode = 143553;                                             \
    inline constexpr qint64 PFX##EmptyValueOccurredErrorCode = 143509;                                       \
    inline constexpr qint64 PFX##UnknownResponseObjectErrorCode = 143528;                                    \
    inline QString PFX##PercentEscapedStringFromString(const QString& text)                                  \
    {                                                                                                        \
        return qv::rest::percentEscapedStringFromString(text);                                               \
    }                                                                                                        \
    extern template class qv::rest::Logger<PFX##Traits>;                                                     \
    extern template class qv::rest::DefaultConfiguration<PFX##Traits>;                                       \
    extern template class qv::rest::BasicAuthTokenProvider<PFX##Traits>;                                     \
    extern template class qv::rest::Sanitizer<PFX##Traits>;                                                  \
    extern template class qv::rest::ResponseDeserializer<PFX##Traits>;                                       \
    extern template class qv::rest::ApiClient<PFX##Traits>;                                                  \
    extern template class qv::rest::Api<PFX##Traits>;

// Instantiates the framework for a prefix; in one source file that includes
// PrefixImpl.h.
#define QV_REST_DEFINE_PREFIX(PFX)                                                                           \
    template class qv::rest::Logger<PFX##Traits>;                                                            \
    template class qv::rest::DefaultConfiguration<PFX##Traits>;                                              \
    template class qv::rest::BasicAuthTokenProvider<PFX##Traits>;                                            \
    template class qv::rest::Sanitizer<PFX##Traits>;                                                         \
    template class qv::rest::ResponseDeserializer<PFX##Traits>;                                              \
    template class qv::rest::ApiClient<PFX##Traits>;                                                         \
    template class qv::rest::Api<PFX##Traits>;
