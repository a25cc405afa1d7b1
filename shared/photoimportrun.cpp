// PhotoImport: the one loop of an import, over the store (the rest of the import path, in
// photoimport.cpp, needs no store).
#include "shared/photoimport.h"

#include <utility>

#include "platform/defaults.h"
#include "shared/photostore.h"

PhotoImport::PhotoImport(ImportRequest request, Report report)
    : m_request(std::move(request)), m_report(std::move(report))
{
}

PhotoImport::~PhotoImport() = default;

std::vector<ImportCandidate> PhotoImport::find(const std::vector<QByteArray> &names)
{
    QStringList failures;
    std::vector<ImportCandidate> candidates = listImportCandidates(names, &failures);
    for (const QString &failure : std::as_const(failures))
        tell({ImportOutcome::Kind::UnreadableFolder, {}, -1, failure});
    return candidates;
}

void PhotoImport::run(const std::vector<ImportCandidate> &candidates, const Prepared &prepared)
{
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        tell(take(candidates[i], prepared ? prepared(i) : prepareCandidate(candidates[i], m_request)));
        if (m_storeFailed)
            return; // the rest would fail alike
        // Between two photos of a run, once the last one is reported: a log grown large is
        // moved into the store here rather than in the middle of a photo's write.
        if (m_suite && i + 1 < candidates.size())
            m_suite->checkpointIfLarge();
    }
}

ImportOutcome PhotoImport::take(const ImportCandidate &candidate,
                                const PreparedCandidate &prepared)
{
    ImportOutcome outcome = outcomeOfPrepared(candidate, prepared);
    if (outcome.kind != ImportOutcome::Kind::Checked || m_request.step == ImportStep::Check ||
        !prepared.photo)
        return outcome;
    return store(outcome, *prepared.photo);
}

ImportOutcome PhotoImport::store(const ImportOutcome &photo, const PreparedPhoto &prepared)
{
    ImportOutcome outcome = photo;
    if (m_request.step == ImportStep::DryRun) {
        if (m_seen.count(prepared.pixelHash) || slotWithPixelHash(prepared.pixelHash)) {
            outcome.kind = ImportOutcome::Kind::AlreadyStored;
        } else {
            m_seen.insert(prepared.pixelHash);
            outcome.kind = ImportOutcome::Kind::WouldAdd;
        }
        return outcome;
    }
    // One handle for the run: the store is opened (and checked) once.
    if (!m_suite)
        m_suite = openSharedStore();
    // The check for the same photo and the slot claim are one step: another import or the
    // open editor cannot take the slot meanwhile, and a crash leaves no half slot. Its
    // commit syncs the store's log: the photo survives a power cut from here on, before it
    // is reported.
    const SlotAdd added =
        m_suite ? addSlotUnlessStored(*m_suite, prepared.png, prepared.pixelHash,
                                      m_request.caption, m_request.position)
                : SlotAdd{};
    outcome.slot = added.slot;
    switch (added.outcome) {
    case SlotAdd::Outcome::Added:
        outcome.kind = ImportOutcome::Kind::Added;
        m_stored = true;
        break;
    case SlotAdd::Outcome::AlreadyStored:
        outcome.kind = ImportOutcome::Kind::AlreadyStored;
        break;
    case SlotAdd::Outcome::Failed:
        outcome = {ImportOutcome::Kind::StoreFailed, {}, -1,
                   sharedStoreProblem().value_or(QString())};
        break;
    }
    return outcome;
}

void PhotoImport::tell(const ImportOutcome &outcome)
{
    using Kind = ImportOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Added:
    case Kind::WouldAdd:
        ++m_tally.added;
        break;
    case Kind::AlreadyStored:
        ++m_tally.alreadyStored;
        break;
    case Kind::NotAPhoto:
        ++m_tally.notPhotos;
        break;
    case Kind::LinkToFolder:
        ++m_tally.linksToFolders;
        break;
    case Kind::BrokenLink:
        ++m_tally.brokenLinks;
        break;
    case Kind::ReaderFailed:
    case Kind::CannotImport:
    case Kind::UnreadableFolder:
        ++m_tally.failed;
        break;
    case Kind::StoreFailed:
        m_storeFailed = true;
        break;
    case Kind::Checked:
        break;
    }
    if (m_report)
        m_report(outcome);
}
