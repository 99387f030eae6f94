#include "screens/settings/settings_saving.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "native/session_controller.h"

namespace tamvo {

QCoro::Task<AccountSaveLeftover> saveAccountFields(QPointer<SessionController> session, SettingsStatusSetter status,
                                                  nlohmann::ordered_json fields, std::function<void()> before) {
    std::exception_ptr other;
    try {
        if (before) before();
        std::shared_ptr<const TamvoClient> client = session->client();
        co_await client->updateMe(fields);
        if (session) co_await session->reloadCapture();
        if (status) status(QStringLiteral("Saved"));
    } catch (const TamvoClientException& e) {
        if (status) status(settingsErrorMessage(e));
    } catch (...) {
        other = std::current_exception();
    }
    co_return AccountSaveLeftover{other};
}

}  // namespace tamvo
