// Reference counting of kit objects: a new object holds one reference;
// `forget` deletes it when the last one goes. Only the GUI thread touches
// kit objects, so the count is plain.
#pragma once

class CBaseObject {
 public:
  CBaseObject() = default;
  virtual ~CBaseObject() = default;
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  void remember() { ++references_; }
  void forget() {
    if (--references_ <= 0) delete this;
  }
  long getNbReference() const { return references_; }

 private:
  long references_ = 1;
};
