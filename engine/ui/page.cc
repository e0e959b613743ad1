/*
 * navigator() throws until a navigator is set; close() forwards the result to it only while the
 * page is mounted, and does nothing otherwise.
 */
#include "engine/ui/page.h"

#include <stdexcept>

#include "engine/ui/navigator.h"

namespace tirella {

Page::Page() = default;
Page::~Page() = default;

Navigator& Page::navigator() const {
    if (!m_navigator) throw std::logic_error("pagina non mostrata");
    return *m_navigator;
}

void Page::close(std::any result) {
    if (m_mounted && m_navigator) m_navigator->closePage(*this, std::move(result));
}

}  // namespace tirella
