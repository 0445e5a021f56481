#pragma once

#include <QObject>

// A valid Qt plug-in whose root object implements some other interface, not the
// private-part factory's.
class OtherInterface
{
public:
    virtual ~OtherInterface() = default;
    virtual int answer() const = 0;
};

#define OtherInterface_iid "com.QuillmarshLab.Plugin.ITestOtherInterface"
Q_DECLARE_INTERFACE(OtherInterface, OtherInterface_iid)

class WrongInterfacePlugin : public QObject, public OtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OtherInterface_iid)
    Q_INTERFACES(OtherInterface)

public:
    int answer() const override { return 42; }
};
