#pragma once

#include "model/RangeBookmark.h"

#include <QList>
#include <QPointF>
#include <QString>

class FrameBookmark;
class Project;
class QJsonDocument;
class QJsonObject;

// The current stroke type of a legacy stroke type: 0 gives 0, 1 gives 2,
// 2 gives 3 (text), 3 gives 4, 4 gives 6, 5 gives 5, 6 gives 8, 7 gives 7;
// any other value gives 9 (invalid).
int VornaStrokeTypeToCurrent(int type);

// The head point of a legacy arrow from p0 to p1: p0 - p1 turned by the
// angle (radians), made 1 long unless its length is within 1e-5 of 1 or of
// 0, then 0.022 of it added to p1. In single precision.
QPointF VornaStrokeGetArrowHeadPoint(QPointF const& p0, QPointF const& p1, float angle);

// Reads a project file of the older JSON format (frames counted from 1, its
// own stroke kinds, items placed by index after all are read) as the project
// itself (open) or into it; the project path stays as it is. Main thread.
class LegacyVornaReader
{
public:
    explicit LegacyVornaReader(Project& project);

    bool Read(QJsonDocument const& document, QString const& path, bool open);

private:
    void ReadProjectSettings(QJsonDocument const& document);
    void ReadViewer(QJsonDocument const& document);
    void ReadFolders(QJsonDocument const& document, QList<QJsonObject>& objects);
    void ReadSources(QJsonDocument const& document, QList<QJsonObject>& objects, bool open);
    void ReadTimelines(QJsonDocument const& document, QList<QJsonObject>& objects, bool open);
    void UpdateParents(QList<QJsonObject>& objects);
    static void ReadFrameBookmarks(QJsonObject const& object, QList<FrameBookmark*>& bookmarks);
    static void ReadRangeBookmarks(QJsonObject const& object, QList<RangeBookmark>& ranges);

    Project& mProject;
};
