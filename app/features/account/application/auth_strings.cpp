/*
 * Supplies the sign-in and passkey texts in five languages and turns error codes into lines for
 * the user. AS::of settles the language once, from a locale or from the running L10n through
 * AS::current, and text() then looks keys up in that language's table with English as the
 * fallback. AS::error maps a server or device code to a text key and goes through text() as well.
 * accountError is the second stage: it covers the general account codes with L10n texts and has an
 * answer for unknown codes, so a caller should ask AS::error first.
 */
#include "features/account/application/auth_strings.h"

#include <QtGlobal>

#include <map>

namespace tessaro {

namespace {

using AsTable = std::map<std::string, const char*>;

// Texts that name the web application carry "{web}".
const std::map<QString, AsTable>& asTables() {
    // Built on the first call and shared afterwards; C++ makes the initialization of a local
    // static thread-safe, and the tables are const from then on. The five languages carry the same
    // keys, so a new key belongs in all of them: one left out elsewhere shows in English, and one
    // left out of English too shows as the raw key. Within a table a repeated key is ignored
    // silently, because std::map keeps the first entry of an initializer list. The limit of 20
    // passkeys and the Settings path are written into the sentences, so changing either means
    // editing each language.
    static const std::map<QString, AsTable> tables = {
        {"en",
         {{"web.wait", "Finish signing in in your browser."},
          {"pk.touch", "Touch your security key."},
          {"pk.pin", "Security key PIN"},
          {"pk.signin", "Sign in with a passkey"},
          {"pk.title", "Passkeys"},
          {"pk.foot", "Sign in without a password using a security key. The passkey lives on the key, so it works on every computer you plug it into."},
          {"pk.create", "Create a passkey"},
          {"pk.created", "Passkey created. You can use it next time you sign in."},
          {"pk.none", "No passkeys yet."},
          {"pk.rename", "Rename"},
          {"pk.remove", "Remove"},
          {"pk.remove.confirm", "This passkey will no longer sign you in to Tessaro. Also remove it from the security key."},
          {"pk.synced", "synced"},
          {"pk.unsupported", "This computer cannot create passkeys: connect a security key, or create one from the web app ({web}) or from the iPhone, iPad, Mac or Android app."},
          {"pk.created.on", "created"},
          {"pk.used", "used"},
          {"pk.never", "never used"},
          {"save", "Save"},
          {"cancel", "Cancel"},
          {"name", "Name"},
          {"err.pk.unknown", "This passkey is not linked to any Tessaro account. Sign in another way, then create one in Settings > Account > Security."},
          {"err.pk.none", "No Tessaro passkey on this device. Sign in another way, then create one in Settings > Account > Security."},
          {"err.pk.exists", "A Tessaro passkey already exists on this device."},
          {"err.pk.unsupported", "This device does not support passkeys."},
          {"err.pk.domain", "Passkeys are not yet available in this version of the app. Use the web app ({web})."},
          {"err.pk.google", "Add a Google account to this device to use passkeys."},
          {"err.pk.failed", "The passkey could not be verified. Try again."},
          {"err.pk.many", "You have reached 20 passkeys. Remove one to create another."},
          {"err.apple", "Sign in with Apple failed. Try again."},
          {"err.google", "Sign in with Google failed. Try again."},
          {"err.popup", "Your browser blocked the sign-in window. Allow pop-up windows for {web}, then try again."}}},
        {"fr",
         {{"web.wait", "Terminez la connexion dans votre navigateur."},
          {"pk.touch", "Touchez votre clé de sécurité."},
          {"pk.pin", "Code PIN de la clé de sécurité"},
          {"pk.signin", "Se connecter avec une clé d’accès"},
          {"pk.title", "Clés d’accès"},
          {"pk.foot", "Connectez-vous sans mot de passe avec une clé de sécurité. La clé d’accès reste sur la clé, elle fonctionne donc sur chaque ordinateur où vous la branchez."},
          {"pk.create", "Créer une clé d’accès"},
          {"pk.created", "Clé d’accès créée. Vous pourrez l’utiliser à votre prochaine connexion."},
          {"pk.none", "Aucune clé d’accès pour l’instant."},
          {"pk.rename", "Renommer"},
          {"pk.remove", "Supprimer"},
          {"pk.remove.confirm", "Cette clé d’accès ne vous connectera plus à Tessaro. Supprimez-la aussi de la clé de sécurité."},
          {"pk.synced", "synchronisée"},
          {"pk.unsupported", "Cet ordinateur ne peut pas créer de clé d’accès : branchez une clé de sécurité, ou créez-en une depuis l’app web ({web}) ou depuis l’app iPhone, iPad, Mac ou Android."},
          {"pk.created.on", "créée"},
          {"pk.used", "utilisée"},
          {"pk.never", "jamais utilisée"},
          {"save", "Enregistrer"},
          {"cancel", "Annuler"},
          {"name", "Nom"},
          {"err.pk.unknown", "Cette clé d’accès n’est liée à aucun compte Tessaro. Connectez-vous autrement, puis créez-en une dans Réglages > Compte > Sécurité."},
          {"err.pk.none", "Aucune clé d’accès Tessaro sur cet appareil. Connectez-vous autrement, puis créez-en une dans Réglages > Compte > Sécurité."},
          {"err.pk.exists", "Une clé d’accès Tessaro existe déjà sur cet appareil."},
          {"err.pk.unsupported", "Cet appareil ne prend pas en charge les clés d’accès."},
          {"err.pk.domain", "Les clés d’accès ne sont pas encore disponibles dans cette version de l’app. Utilisez l’app web ({web})."},
          {"err.pk.google", "Ajoutez un compte Google à cet appareil pour utiliser les clés d’accès."},
          {"err.pk.failed", "La clé d’accès n’a pas pu être vérifiée. Réessayez."},
          {"err.pk.many", "Vous avez atteint 20 clés d’accès. Supprimez-en une pour en créer une autre."},
          {"err.apple", "La connexion avec Apple a échoué. Réessayez."},
          {"err.google", "La connexion avec Google a échoué. Réessayez."},
          {"err.popup", "Votre navigateur a bloqué la fenêtre de connexion. Autorisez les fenêtres pop-up pour {web}, puis réessayez."}}},
        {"es",
         {{"web.wait", "Termina de iniciar sesión en tu navegador."},
          {"pk.touch", "Toca tu llave de seguridad."},
          {"pk.pin", "PIN de la llave de seguridad"},
          {"pk.signin", "Iniciar sesión con una llave de acceso"},
          {"pk.title", "Llaves de acceso"},
          {"pk.foot", "Inicia sesión sin contraseña con una llave de seguridad. La llave de acceso vive en la llave, así que funciona en cualquier ordenador donde la conectes."},
          {"pk.create", "Crear una llave de acceso"},
          {"pk.created", "Llave de acceso creada. Podrás usarla la próxima vez que inicies sesión."},
          {"pk.none", "Todavía no hay llaves de acceso."},
          {"pk.rename", "Renombrar"},
          {"pk.remove", "Eliminar"},
          {"pk.remove.confirm", "Esta llave de acceso ya no iniciará tu sesión en Tessaro. Elimínala también de la llave de seguridad."},
          {"pk.synced", "sincronizada"},
          {"pk.unsupported", "Este ordenador no puede crear llaves de acceso: conecta una llave de seguridad o crea una desde la app web ({web}) o desde la app para iPhone, iPad, Mac o Android."},
          {"pk.created.on", "creada"},
          {"pk.used", "usada"},
          {"pk.never", "nunca usada"},
          {"save", "Guardar"},
          {"cancel", "Cancelar"},
          {"name", "Nombre"},
          {"err.pk.unknown", "Esta llave de acceso no está vinculada a ninguna cuenta de Tessaro. Inicia sesión de otra forma y crea una en Ajustes > Cuenta > Seguridad."},
          {"err.pk.none", "No hay ninguna llave de acceso de Tessaro en este dispositivo. Inicia sesión de otra forma y crea una en Ajustes > Cuenta > Seguridad."},
          {"err.pk.exists", "Ya existe una llave de acceso de Tessaro en este dispositivo."},
          {"err.pk.unsupported", "Este dispositivo no admite llaves de acceso."},
          {"err.pk.domain", "Las llaves de acceso aún no están disponibles en esta versión de la app. Usa la app web ({web})."},
          {"err.pk.google", "Añade una cuenta de Google a este dispositivo para usar llaves de acceso."},
          {"err.pk.failed", "No se pudo verificar la llave de acceso. Inténtalo de nuevo."},
          {"err.pk.many", "Has llegado a 20 llaves de acceso. Elimina una para crear otra."},
          {"err.apple", "No se pudo iniciar sesión con Apple. Inténtalo de nuevo."},
          {"err.google", "No se pudo iniciar sesión con Google. Inténtalo de nuevo."},
          {"err.popup", "Tu navegador ha bloqueado la ventana de inicio de sesión. Permite las ventanas emergentes para {web} e inténtalo de nuevo."}}},
        {"it",
         {{"web.wait", "Completa l’accesso nel browser."},
          {"pk.touch", "Tocca la tua chiave di sicurezza."},
          {"pk.pin", "PIN della chiave di sicurezza"},
          {"pk.signin", "Accedi con una passkey"},
          {"pk.title", "Passkey"},
          {"pk.foot", "Accedi senza password con una chiave di sicurezza. La passkey resta sulla chiave, quindi funziona su ogni computer a cui la colleghi."},
          {"pk.create", "Crea una passkey"},
          {"pk.created", "Passkey creata. Potrai usarla al prossimo accesso."},
          {"pk.none", "Ancora nessuna passkey."},
          {"pk.rename", "Rinomina"},
          {"pk.remove", "Rimuovi"},
          {"pk.remove.confirm", "Questa passkey non ti farà più accedere a Tessaro. Rimuovila anche dalla chiave di sicurezza."},
          {"pk.synced", "sincronizzata"},
          {"pk.unsupported", "Questo computer non può creare passkey: collega una chiave di sicurezza, oppure creane una dall’app web ({web}) o dall’app per iPhone, iPad, Mac o Android."},
          {"pk.created.on", "creata"},
          {"pk.used", "usata"},
          {"pk.never", "mai usata"},
          {"save", "Salva"},
          {"cancel", "Annulla"},
          {"name", "Nome"},
          {"err.pk.unknown", "Questa passkey non è collegata a nessun account Tessaro. Accedi in un altro modo, poi creane una in Impostazioni > Account > Sicurezza."},
          {"err.pk.none", "Nessuna passkey Tessaro su questo dispositivo. Accedi in un altro modo, poi creane una in Impostazioni > Account > Sicurezza."},
          {"err.pk.exists", "Esiste già una passkey Tessaro su questo dispositivo."},
          {"err.pk.unsupported", "Questo dispositivo non supporta le passkey."},
          {"err.pk.domain", "Le passkey non sono ancora disponibili in questa versione dell’app. Usa l’app web ({web})."},
          {"err.pk.google", "Aggiungi un account Google a questo dispositivo per usare le passkey."},
          {"err.pk.failed", "Impossibile verificare la passkey. Riprova."},
          {"err.pk.many", "Hai raggiunto 20 passkey. Rimuovine una per crearne un’altra."},
          {"err.apple", "Accesso con Apple non riuscito. Riprova."},
          {"err.google", "Accesso con Google non riuscito. Riprova."},
          {"err.popup", "Il browser ha bloccato la finestra di accesso. Consenti le finestre pop-up per {web}, poi riprova."}}},
        {"nl",
         {{"web.wait", "Rond het inloggen af in je browser."},
          {"pk.touch", "Raak je beveiligingssleutel aan."},
          {"pk.pin", "Pincode van de beveiligingssleutel"},
          {"pk.signin", "Inloggen met een toegangssleutel"},
          {"pk.title", "Toegangssleutels"},
          {"pk.foot", "Log in zonder wachtwoord met een beveiligingssleutel. De toegangssleutel staat op de sleutel zelf en werkt dus op elke computer waarop je hem aansluit."},
          {"pk.create", "Toegangssleutel maken"},
          {"pk.created", "Toegangssleutel gemaakt. Je kunt hem gebruiken wanneer je de volgende keer inlogt."},
          {"pk.none", "Nog geen toegangssleutels."},
          {"pk.rename", "Naam wijzigen"},
          {"pk.remove", "Verwijderen"},
          {"pk.remove.confirm", "Met deze toegangssleutel log je niet meer in bij Tessaro. Verwijder hem ook van de beveiligingssleutel."},
          {"pk.synced", "gesynchroniseerd"},
          {"pk.unsupported", "Deze computer kan geen toegangssleutels maken: sluit een beveiligingssleutel aan, of maak er een in de webapp ({web}) of in de app voor iPhone, iPad, Mac of Android."},
          {"pk.created.on", "gemaakt"},
          {"pk.used", "gebruikt"},
          {"pk.never", "nooit gebruikt"},
          {"save", "Opslaan"},
          {"cancel", "Annuleren"},
          {"name", "Naam"},
          {"err.pk.unknown", "Deze toegangssleutel is niet aan een Tessaro-account gekoppeld. Log op een andere manier in en maak er een via Instellingen > Account > Beveiliging."},
          {"err.pk.none", "Geen Tessaro-toegangssleutel op dit apparaat. Log op een andere manier in en maak er een via Instellingen > Account > Beveiliging."},
          {"err.pk.exists", "Er bestaat al een Tessaro-toegangssleutel op dit apparaat."},
          {"err.pk.unsupported", "Dit apparaat ondersteunt geen toegangssleutels."},
          {"err.pk.domain", "Toegangssleutels zijn nog niet beschikbaar in deze versie van de app. Gebruik de webapp ({web})."},
          {"err.pk.google", "Voeg een Google-account toe aan dit apparaat om toegangssleutels te gebruiken."},
          {"err.pk.failed", "De toegangssleutel kon niet worden geverifieerd. Probeer het opnieuw."},
          {"err.pk.many", "Je hebt 20 toegangssleutels bereikt. Verwijder er een om een nieuwe te maken."},
          {"err.apple", "Inloggen met Apple is mislukt. Probeer het opnieuw."},
          {"err.google", "Inloggen met Google is mislukt. Probeer het opnieuw."},
          {"err.popup", "Je browser heeft het inlogvenster geblokkeerd. Sta pop-upvensters toe voor {web} en probeer het opnieuw."}}},
    };
    // Returned by reference, so a lookup copies no table. The map lives until program exit, and
    // the values are string literals, so a pointer taken from it stays valid after the lookup.
    return tables;
}

// The words put in place of "{web}". The environment is read on each call, so nothing is cached
// here and a changed variable shows in the next text that is built.
QString webAddress() {
    // qgetenv gives an empty array for an unset variable, and trimming makes a value of blanks
    // only look the same, so both cases take one path below.
    const QByteArray web = qgetenv("TESSARO_WEB_URL").trimmed();
    // Without an address the product name stands in, chosen so that the sentence still reads: the
    // English "err.pk.domain" then ends with "Use the web app (Tessaro)."
    return web.isEmpty() ? QStringLiteral("Tessaro") : QString::fromUtf8(web);
}

}  // namespace

// Picks the table language with two different defaults: no locale at all gives French, while a
// locale whose language has no table gives English. Keep the two cases apart when changing either
// default.
AS AS::of(const std::optional<QString>& locale) {
    if (!locale) return AS("fr");
    // The locale is reduced to its language code first, because the tables are keyed by bare codes
    // such as "nl", without a region.
    const QString code = languageCodeOf(*locale);
    // For a code of "de" count() is 0 and "en" is used; for "it" it is 1 and the code is kept.
    // Adding a language to asTables() is enough to have it accepted here.
    return AS(asTables().count(code) ? code : QStringLiteral("en"));
}

// L10n::current() may be null, which is passed on as no locale and so ends in French. The language
// is taken at the moment of the call: after a change of interface language, ask for a new AS
// instead of keeping the old one.
AS AS::current() { return of(L10n::current() ? std::optional<QString>(L10n::current()->localeName) : std::nullopt); }

// Looks in three places in order: the table of lang_, the English table, then the key itself. It
// therefore returns something to show for an unknown key and reports no error. Keys are compared
// exactly, including case and dots, so "pk.created" and "pk.created.on" are separate texts.
QString AS::text(const std::string& key) const {
    const auto& tables = asTables();
    // Stays null until a table has the key, so the two later steps can tell a miss from a text
    // that is found.
    const char* found = nullptr;
    // Uses find because the tables are const and operator[] would have to insert. A language
    // without a table is no error here; it just falls through to English.
    if (auto t = tables.find(lang_); t != tables.end()) {
        if (auto it = t->second.find(key); it != t->second.end()) found = it->second;
    }
    if (!found) {
        // at() throws std::out_of_range if the "en" table is ever removed or its code renamed, so
        // that entry must stay.
        const auto& en = tables.at("en");
        if (auto it = en.find(key); it != en.end()) found = it->second;
    }
    // The key is returned before the placeholder step, so it appears exactly as the caller wrote
    // it.
    if (!found) return QString::fromStdString(key);
    // The literals hold accented letters and typographic apostrophes, so they must be decoded as
    // UTF-8 and this source must be saved in that encoding.
    QString s = QString::fromUtf8(found);
    // The check spares most texts the environment lookup: in each language three keys hold the
    // placeholder, "pk.unsupported", "err.pk.domain" and "err.popup". The replacement covers every
    // occurrence, and translators must keep "{web}" spelled exactly so, or it reaches the screen
    // unchanged.
    if (s.contains("{web}")) s.replace("{web}", webAddress());
    return s;
}

// Gives a text for the codes of passkeys, of Apple and Google sign-in and of a blocked pop-up, and
// none for other codes. None has two causes, no code or a code not listed, so a caller that must
// tell them apart has to look at the code itself.
std::optional<QString> AS::error(const std::optional<std::string>& code) const {
    if (!code) return std::nullopt;
    // Several codes may share one text: "already_registered" and "passkey_exists" both lead to
    // "err.pk.exists", in English "A Tessaro passkey already exists on this device." An expired
    // challenge likewise reads as a failed verification, whose text asks for another try. The
    // values are keys of the text tables, so renaming a key there without changing it here would
    // put the raw key on the screen.
    static const std::map<std::string, const char*> keys = {
        {"passkey_unknown", "err.pk.unknown"},     {"unknown_passkey", "err.pk.unknown"},
        {"passkey_none", "err.pk.none"},           {"passkey_exists", "err.pk.exists"},
        {"already_registered", "err.pk.exists"},   {"passkey_unsupported", "err.pk.unsupported"},
        {"passkey_domain", "err.pk.domain"},       {"passkey_google", "err.pk.google"},
        {"passkey_failed", "err.pk.failed"},       {"verification_failed", "err.pk.failed"},
        {"challenge_expired", "err.pk.failed"},    {"too_many_passkeys", "err.pk.many"},
        {"apple_failed", "err.apple"},             {"google_failed", "err.google"},
        {"popup_blocked", "err.popup"},
    };
    auto it = keys.find(*code);
    // An unlisted code is left to the caller instead of getting a general text, which would hide
    // the more exact one that accountError has for codes such as "rate_limited".
    if (it == keys.end()) return std::nullopt;
    // The map holds keys and not finished texts, so this one static map serves every language; the
    // translation happens per call.
    return text(it->second);
}

// Translates the general account codes through the given L10n, so its language follows that object
// and not an AS. The passkey and provider codes are not known here: "popup_blocked" passed
// straight in comes out as the generic error, while AS::error has a precise text for it.
QString accountError(const L10n& l10n, const std::optional<std::string>& code) {
    // No code means no error, and the result is an empty string. An empty but present code is
    // different: it matches nothing below and gets the generic text.
    if (!code) return {};
    const std::string& c = *code;
    if (c == "invalid_credentials") return l10n.errInvalidCredentials();
    if (c == "email_taken") return l10n.errEmailTaken();
    if (c == "weak_password") return l10n.errWeakPassword();
    if (c == "invalid_email") return l10n.errInvalidEmail();
    if (c == "rate_limited") return l10n.errRateLimited();
    if (c == "account_disabled") return l10n.errAccountDisabled();
    if (c == "not_configured") return l10n.errNotAvailable();
    // Catches codes that are not listed, so a new server code still shows a message until it gets
    // a line of its own above.
    return l10n.errGeneric();
}

}  // namespace tessaro
